// The one reader of mix's number settings (DRUV_*), so that the same text
// means the same for every one of them, and the same as for the media
// stand-in's reader (druv/_media/settings.py).
#pragma once

#include "core/druv.hpp"

namespace druv::mix {

enum class SettingUnit { seconds, bytes };

// The setting `name` from the environment, read now (a host or a test may
// change it between uses): a positive, finite number of seconds, or a
// positive whole number of bytes, as Python's float() reads the text
// without its surrounding spaces ("1e3" is 1000). Unset or empty, it is
// `fallback`. Any other text is ignored for `fallback`, and said once for
// that name and text, on standard error:
//   DRUV_X='+10%' is not a positive number of seconds and is ignored; 30 is used
double number_setting(const char *name, double fallback, SettingUnit unit);

void register_settings(Namespace &ns);  // _number_setting, the reader as Python sees it

}  // namespace druv::mix
