#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "platform/cairo_handles.h"
#include "platform/headless/headless.h"
#include "platform/painter.h"
#include "platform/text.h"

namespace quorvel::platform::headless {

// Status item ---------------------------------------------------------------------------

void HeadlessStatusItem::changed() {
    if (m_on_change) m_on_change();
}

void HeadlessStatusItem::set_title(const std::string& title) {
    m_title = title;
    m_color.reset();
    ++m_title_sets;
    changed();
}

void HeadlessStatusItem::set_attributed_title(const std::string& title, Color foreground) {
    m_title = title;
    m_color = foreground;
    ++m_title_sets;
    changed();
}

void HeadlessStatusItem::set_image(std::optional<Image> image) {
    m_image = std::move(image);
    changed();
}

void HeadlessStatusItem::set_icon_face(IconFace face) {
    m_face = std::move(face);
}

void HeadlessStatusItem::set_tooltip(const std::string& title, const std::string& text) {
    m_tip_title = title;
    m_tip_text = text;
}

Rect HeadlessStatusItem::button_frame() const {
    // Laid out as a bar would: 6 points of padding, the image, 4 points, the title.
    double w = 12;
    if (m_image) w += IMAGE_POINTS;
    if (!m_title.empty()) {
        if (m_image) w += 4;
        w += measure_line(
                 m_title,
                 TextStyle{Font::system(13), Color{}, {}, TextAlignment::Natural, false, true})
                 .width;
    }
    return {0, 0, w, 24};
}

void HeadlessStatusItem::click() {
    if (m_action) m_action();
}

// Rendering -----------------------------------------------------------------------------

Rendering::Rendering(int w, int h, double scale)
    : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1))),
      m_width(std::max(w, 1)),
      m_height(std::max(h, 1)),
      m_scale(scale) {}

Rendering Rendering::uncleared(int w, int h, double scale) {
    w = std::max(w, 1), h = std::max(h, 1);
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    auto* pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(stride) * h));
    if (!pixels) throw std::bad_alloc();
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, w, h, stride);
    static cairo_user_data_key_t owned_pixels;
    if (cairo_surface_set_user_data(s, &owned_pixels, pixels, std::free) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        std::free(pixels);
        throw std::bad_alloc();
    }
    return Rendering(s, w, h, scale);
}

Rendering::~Rendering() {
    // The temporary owner releases the surface at the end of this statement. The pointer is null
    // after a move, and then there is nothing to release.
    if (m_surface) SurfacePtr owned(m_surface);
}

Rendering::Rendering(Rendering&& o) noexcept
    : m_surface(o.m_surface), m_width(o.m_width), m_height(o.m_height), m_scale(o.m_scale) {
    // Leaves a single owner; without this both destructors would release the same surface. The
    // moved-from object must not be read afterwards.
    o.m_surface = nullptr;
}

Rendering::Pixel Rendering::at_px(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        throw std::out_of_range("pixel outside the render");
    cairo_surface_flush(m_surface);
    const unsigned char* data = cairo_image_surface_get_data(m_surface);
    int stride = cairo_image_surface_get_stride(m_surface);
    // ARGB32 is a native-endian 32-bit value with alpha in the top byte, so reading it whole
    // avoids any question of byte order. Rows are stride bytes apart, which need not equal width
    // times 4.
    uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    int a = (v >> 24) & 0xff, r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
    // Fully transparent pixels carry no colour, and the division below would be by zero.
    if (a == 0) return {0, 0, 0, 0};
    // Cairo stores colours multiplied by alpha; this undoes it. With alpha 128, a stored 128
    // becomes 255 and a stored 64 becomes 128 after rounding.
    auto un = [a](int c) { return std::min(255, static_cast<int>(std::lround(c * 255.0 / a))); };
    return {un(r), un(g), un(b), a};
}

// Turns points into pixels: at scale 2, (3.7, 1.2) reads pixel (7, 2). Rounding down instead of
// towards zero makes a slightly negative point fall outside and throw, rather than read the first
// column.
Rendering::Pixel Rendering::at(double x, double y) const {
    return at_px(static_cast<int>(std::floor(x * m_scale)),
                 static_cast<int>(std::floor(y * m_scale)));
}

void Rendering::write_png(const std::filesystem::path& path) const {
    if (cairo_surface_write_to_png(m_surface, path.c_str()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write " + path.string());
}

Rendering render(View& view, double scale, std::optional<Color> background) {
    Size s = view.frame().size();
    // Most views fill their whole bounds first: that fill replaces the pixels, which then need
    // no clearing before it (a surface cleared for nothing was a tenth of a frame).
    Rendering out = Rendering::uncleared(static_cast<int>(std::ceil(s.width * scale)),
                                         static_cast<int>(std::ceil(s.height * scale)), scale);
    CairoPtr cr(cairo_create(out.surface()));
    cairo_scale(cr.get(), scale, scale);
    Painter painter(cr.get(), true);
    painter.clear_before_drawing();
    if (background) painter.fill(Path::rect({0, 0, s.width, s.height}), *background);
    view.display(painter, view.bounds());
    painter.native();  // clears what nothing drew on
    cairo_surface_flush(out.surface());
    return out;
}

// Offscreen window ----------------------------------------------------------------------

OffscreenWindow::OffscreenWindow(std::shared_ptr<View> root) {
    set_root(std::move(root));
}

OffscreenWindow::~OffscreenWindow() {
    if (m_root) m_root->set_host(nullptr);
}

void OffscreenWindow::set_root(std::shared_ptr<View> root) {
    if (m_root) m_root->set_host(nullptr);
    m_root = std::move(root);
    if (m_root) m_root->set_host(this);
    m_router.set_root(m_root);
    ++m_redraws;
}

void OffscreenWindow::move(Point p) {
    m_router.pointer_moved(p);
}
void OffscreenWindow::leave() {
    m_router.pointer_left();
}
void OffscreenWindow::press(Point p) {
    m_router.pointer_down(p);
}
void OffscreenWindow::release(Point p) {
    m_router.pointer_up(p);
}
void OffscreenWindow::click(Point p) {
    m_router.pointer_down(p);
    m_router.pointer_up(p);
}
void OffscreenWindow::scroll(Point p, double dy) {
    m_router.scroll(p, 0, dy);
}
void OffscreenWindow::type(const std::string& text) {
    m_router.insert_text(text);
}
void OffscreenWindow::backspace() {
    m_router.delete_backward();
}
void OffscreenWindow::tab() {
    m_router.focus_next();
}
bool OffscreenWindow::key(Key k, bool shift) {
    return m_router.keyDown({k, shift});
}

Rendering OffscreenWindow::render(double scale, std::optional<Color> background) {
    if (!m_root) return Rendering(1, 1, scale);
    m_redraws = 0;
    m_damage.clear();
    return headless::render(*m_root, scale, background);
}

void OffscreenWindow::repaint(Rendering& onto, std::optional<Color> background) {
    std::vector<Rect> damage;
    damage.swap(m_damage);
    m_redraws = 0;
    if (!m_root || damage.empty()) return;
    double scale = onto.scale();
    CairoPtr cr(cairo_create(onto.surface()));
    cairo_scale(cr.get(), scale, scale);
    Rect dirty;
    bool first = true;
    for (Rect r : damage) {
        // Whole pixels, as a window system damages them.
        double x0 = std::floor((r.x - DAMAGE_MARGIN) * scale) / scale;
        double y0 = std::floor((r.y - DAMAGE_MARGIN) * scale) / scale;
        double x1 = std::ceil((r.max_x() + DAMAGE_MARGIN) * scale) / scale;
        double y1 = std::ceil((r.max_y() + DAMAGE_MARGIN) * scale) / scale;
        cairo_rectangle(cr.get(), x0, y0, x1 - x0, y1 - y0);
        Rect px{x0, y0, x1 - x0, y1 - y0};
        if (first) {
            dirty = px;
            first = false;
        } else {
            double x = std::min(dirty.x, px.x), y = std::min(dirty.y, px.y);
            dirty = {x, y, std::max(dirty.max_x(), px.max_x()) - x,
                     std::max(dirty.max_y(), px.max_y()) - y};
        }
    }
    cairo_clip(cr.get());
    cairo_save(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr.get());
    cairo_restore(cr.get());
    Painter painter(cr.get());
    Size s = m_root->frame().size();
    if (background) painter.fill(Path::rect({0, 0, s.width, s.height}), *background);
    m_root->display(painter, dirty.intersection(m_root->bounds()));
    cairo_surface_flush(onto.surface());
}

void OffscreenWindow::view_needs_display(Rect rect) {
    ++m_redraws;
    if (rect.width <= 0 || rect.height <= 0) return;
    // Nobody looked for a long while (a test's hours of ticks): the whole window, once.
    if (m_damage.size() >= 4096 && m_root) m_damage.assign(1, m_root->bounds());
    m_damage.push_back(rect);
}

void OffscreenWindow::view_tree_changed() {
    // Hover follows the tree as a window's tracking areas would; entering a view may change
    // the tree again, which the running refresh already covers.
    if (m_refreshing) return;
    m_refreshing = true;
    m_router.refresh_hover();
    m_refreshing = false;
}

void OffscreenWindow::view_tree_rebuilt() {
    m_router.tree_rebuilt();
}

// Popover -------------------------------------------------------------------------------

void HeadlessPopover::set_content_view(std::shared_ptr<View> view) {
    m_content = std::move(view);
    if (m_shown) m_window.set_root(m_content);
}

void HeadlessPopover::set_content_size(Size size) {
    m_size = size;
    if (m_content) m_content->set_frame_size(size);
}

void HeadlessPopover::show_relative_to(StatusItem& item) {
    m_anchor = item.button_frame();
    m_shown = true;
    m_window.set_root(m_content);
}

void HeadlessPopover::close() {
    if (!m_shown) return;
    m_shown = false;
    m_window.set_root(nullptr);
    if (m_on_close) m_on_close();
}

void HeadlessPopover::press_key(Key k, bool shift) {
    if (!m_shown) return;
    if (m_window.key(k, shift) || k != Key::Escape) return;
    if (m_on_escape)
        m_on_escape();
    else
        close();
}

void HeadlessPopover::click_outside() {
    if (m_shown && m_transient) close();
}

// Backend -------------------------------------------------------------------------------

std::shared_ptr<StatusItem> HeadlessBackend::make_status_item() {
    auto item = std::make_shared<HeadlessStatusItem>();
    m_items.push_back(item);
    return item;
}

std::shared_ptr<Popover> HeadlessBackend::make_popover() {
    auto p = std::make_shared<HeadlessPopover>();
    p->set_screen_room(m_screen_room);
    std::erase_if(m_popovers, [](const auto& w) { return w.expired(); });
    m_popovers.push_back(p);
    return p;
}

// Searches from the newest back, skipping popovers that no longer exist, and returns null when
// none is left.
std::shared_ptr<HeadlessPopover> HeadlessBackend::last_popover() const {
    for (auto it = m_popovers.rbegin(); it != m_popovers.rend(); ++it)
        if (auto p = it->lock()) return p;
    return nullptr;
}

HeadlessBackend& install() {
    auto b = std::make_unique<HeadlessBackend>();
    // Taken before ownership moves away. The object itself stays where it is, so the reference
    // holds for as long as the installed backend lives.
    HeadlessBackend& ref = *b;
    install_backend(std::move(b));
    return ref;
}

}  // namespace quorvel::platform::headless
