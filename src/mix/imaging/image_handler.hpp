// ImageHandler (material archives, layer cache, its queries and maintenance),
// created by the module body at its step.
#pragma once

#include "core/druv.hpp"

namespace druv::mix {

void register_image_handler(Namespace &ns);  // ImageHandler with ImageHandler.PsdBBox

}  // namespace druv::mix
