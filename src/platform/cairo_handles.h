/*
 * Ties each Cairo and Pango handle type to the call that releases it, so a handle is released
 * once, when its owner goes, on early returns and throws too.
 */
#pragma once
// RAII owners for the Cairo and Pango handles the platform code holds.
#include <memory>

#include <cairo.h>
#include <pango/pangocairo.h>

namespace quorvel::platform {

struct CairoSurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct CairoPatternFree {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
// Taking void* lets one deleter serve layouts, contexts and font maps, which are all GObjects.
struct GObjectUnref {
    void operator()(void* o) const { g_object_unref(o); }
};
// Font descriptions are not reference counted, so this frees the object itself and needs a sole
// owner.
struct PangoFontDescriptionFree {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
struct PangoAttrListUnref {
    void operator()(PangoAttrList* l) const { pango_attr_list_unref(l); }
};
struct CairoFontOptionsFree {
    void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};

using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceFree>;
using CairoPtr = std::unique_ptr<cairo_t, CairoFree>;
using PatternPtr = std::unique_ptr<cairo_pattern_t, CairoPatternFree>;
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectUnref>;
using PangoContextPtr = std::unique_ptr<PangoContext, GObjectUnref>;
using FontMapPtr = std::unique_ptr<PangoFontMap, GObjectUnref>;
using FontDescPtr = std::unique_ptr<PangoFontDescription, PangoFontDescriptionFree>;
using AttrListPtr = std::unique_ptr<PangoAttrList, PangoAttrListUnref>;
using FontOptionsPtr = std::unique_ptr<cairo_font_options_t, CairoFontOptionsFree>;

// A surface that can be shared between image copies.
inline std::shared_ptr<cairo_surface_t> share_surface(cairo_surface_t* s) {
    // Takes over the caller's reference without adding one, so the caller must not destroy the
    // surface afterwards; the last copy does that.
    return std::shared_ptr<cairo_surface_t>(s, CairoSurfaceFree{});
}

}  // namespace quorvel::platform
