// The last scaled picture of a component, kept so that scaling the same
// source to the same size again gives back what was made instead of
// filtering every pixel again: a layer sprite's host puts each icon's
// record on it with 缩放 and then 旋转, and both scale the source to the
// same size, every frame.
//
// The picture is given again only while everything that decides it is as it
// was: the very source object, with the colour key and alpha that scaling
// copies onto the picture (a host may fade a picture through its alpha);
// the same target size; the same scaling function and smoothscale backend;
// and the picture still carrying the source's colour key and alpha. The
// pixels of a surface are not compared: the source and the drawn picture are
// never changed in place here (every transform makes a new surface, every new
// frame or file is a new source), so a new source object is what brings new
// pixels. Indexed pictures, whose palette decides their pixels too, are
// scaled afresh every time.
//
// It is kept under `_缩放缓存` as (source, scaler, backend, width, height,
// colour key, alpha, picture).
#include "mix/framework/framework.hpp"

namespace druv::mix {
namespace {

enum Part { SOURCE, SCALER, BACKEND, WIDTH, HEIGHT, COLOUR_KEY, ALPHA, PICTURE, PARTS };

bool cacheable(handle image) {
    return is_instance(image, attr("pygame"_g, "Surface"_n)) &&
           op::lt(py::int_(1), call_method(image, "get_bytesize"_n));
}

}  // namespace

object scaled_picture(handle self, handle image, handle scaler, handle transform, handle width, handle height) {
    // the kept picture's source, scaler and size first: they are compared
    // without asking the surfaces anything
    object kept = attr(self, "_缩放缓存"_n, py::none());
    std::optional<ItemView> parts = borrowed_items(kept);
    bool same_scaling = parts && is_instance(kept, "tuple"_g) && parts->size() == PARTS &&
                        (*parts)[SOURCE].is(image) && (*parts)[SCALER].is(scaler) &&
                        op::eq((*parts)[WIDTH], width) && op::eq((*parts)[HEIGHT], height);
    if (!same_scaling && !cacheable(image)) return call(scaler, {image, tuple_of({width, height})});
    object colour_key = call_method(image, "get_colorkey"_n), alpha = call_method(image, "get_alpha"_n);
    object backend = call_method(transform, "get_smoothscale_backend"_n);
    if (same_scaling) {
        handle picture = (*parts)[PICTURE];
        if (op::eq((*parts)[BACKEND], backend) && op::eq((*parts)[COLOUR_KEY], colour_key) &&
            op::eq((*parts)[ALPHA], alpha) && is_instance(picture, attr("pygame"_g, "Surface"_n)) &&
            op::eq(call_method(picture, "get_colorkey"_n), colour_key) &&
            op::eq(call_method(picture, "get_alpha"_n), alpha))
            return borrow(picture);
    }

    object picture = call(scaler, {image, tuple_of({width, height})});
    set(self, "_缩放缓存"_n, tuple_of({image, scaler, backend, width, height, colour_key, alpha, picture}));
    return picture;
}

}  // namespace druv::mix
