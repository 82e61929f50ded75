#include "platform/text.h"

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/cairo_handles.h"
#include "platform/painter.h"
#include "support/text.h"

namespace quorvel::platform {

namespace {

const char* family_of(FontKind kind) {
    return kind == FontKind::Monospaced ? "DejaVu Sans Mono" : "Inter";
}

// One font map and context for every measurement and every drawing: without hinting and
// with unrounded glyph positions, text measures the same at every scale, so what a label
// was sized to is exactly what it draws.
PangoContext* shared_context() {
    static FontMapPtr font_map(pango_cairo_font_map_new());
    static PangoContextPtr context = [] {
        PangoContextPtr ctx(pango_font_map_create_context(font_map.get()));
        FontOptionsPtr options(cairo_font_options_create());
        cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(ctx.get(), options.get());
        pango_context_set_round_glyph_positions(ctx.get(), FALSE);
        return ctx;
    }();
    return context.get();
}

FontDescPtr description(const Font& font) {
    FontDescPtr desc(pango_font_description_new());
    pango_font_description_set_family(desc.get(), family_of(font.kind));
    pango_font_description_set_weight(desc.get(),
                                      static_cast<PangoWeight>(static_cast<int>(font.weight)));
    pango_font_description_set_absolute_size(desc.get(), font.size * PANGO_SCALE);
    return desc;
}

LayoutPtr make_layout(const std::string& text, const TextStyle& style) {
    LayoutPtr layout(pango_layout_new(shared_context()));
    // No view shows more than a few lines of a text, but a feed may send a megabyte of title,
    // and shaping all of it took seconds at each once-a-second render.
    size_t shown = text.size();
    if (shown > MAX_LAYOUT_BYTES) {
        shown = MAX_LAYOUT_BYTES;
        while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80) --shown;
    }
    // Titles, names and messages come from feeds and servers: drawn as the terminal shows
    // them, without the control characters Pango would draw as boxes and the directional
    // overrides it would obey. Only a text that wraps keeps its line feeds (some of ours
    // have them); a single line shows them as blanks.
    std::string_view kept(text.data(), shown);
    std::string clean = style.wraps ? support::terminal_lines(kept) : support::terminal_line(kept);
    pango_layout_set_text(layout.get(), clean.data(), static_cast<int>(clean.size()));
    FontDescPtr desc = description(style.font);
    pango_layout_set_font_description(layout.get(), desc.get());
    AttrListPtr attrs(pango_attr_list_new());
    if (style.font.kind == FontKind::MonospacedDigit)
        pango_attr_list_insert(attrs.get(), pango_attr_font_features_new("tnum"));
    if (style.tracking && *style.tracking != 0)
        pango_attr_list_insert(attrs.get(), pango_attr_letter_spacing_new(static_cast<int>(
                                                std::lround(*style.tracking * PANGO_SCALE))));
    pango_layout_set_attributes(layout.get(), attrs.get());
    return layout;
}

Size layout_size(PangoLayout* layout) {
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    return {static_cast<double>(w) / PANGO_SCALE, static_cast<double>(h) / PANGO_SCALE};
}

PangoAlignment pango_alignment(TextAlignment a) {
    switch (a) {
        case TextAlignment::Center:
            return PANGO_ALIGN_CENTER;
        case TextAlignment::Right:
            return PANGO_ALIGN_RIGHT;
        default:
            return PANGO_ALIGN_LEFT;
    }
}

// Shaped layouts by text, font and box: the popover is rebuilt and painted once a second
// with nearly the same texts, and shaping them again was most of a frame. The context has
// no hinting and unrounded positions, so a layout is the same at every scale. Per thread,
// as Pango objects are. Two generations: when the newer fills, it becomes the older and the
// one before goes, so what the last rebuild used stays while a countdown adds a text a
// second. Sizes are kept apart from drawn layouts: a long day list measures every row at
// each rebuild but draws only those in sight.
class LayoutCache {
  public:
    struct Entry {
        LayoutPtr layout;
        double x_offset = 0;  // where a single line starts in its box (alignment)
        Size size{};
    };

    explicit LayoutCache(size_t generation) : m_generation(generation) {}

    // The key: the text and every setting that changes the shaping or the lines.
    static std::string key(char use, const std::string& text, const TextStyle& style, double width,
                           double height) {
        std::string k;
        k.reserve(text.size() + 64);
        k += use;
        auto add = [&k](const auto& v) { k.append(reinterpret_cast<const char*>(&v), sizeof v); };
        add(style.font.kind);
        add(style.font.size);
        add(style.font.weight);
        add(style.tracking.value_or(0.0));
        add(style.alignment);
        add(style.wraps);
        add(style.truncates);
        add(width);
        add(height);
        k += text;
        return k;
    }

    Entry* find(const std::string& k) {
        if (auto it = m_newer.find(k); it != m_newer.end()) return &it->second;
        auto it = m_older.find(k);
        if (it == m_older.end()) return nullptr;
        Entry e = std::move(it->second);
        m_older.erase(it);
        return &add(k, std::move(e));
    }
    Entry& add(std::string k, Entry e) {
        if (m_newer.size() >= m_generation) {
            m_older = std::move(m_newer);
            m_newer.clear();
        }
        return m_newer.insert_or_assign(std::move(k), std::move(e)).first->second;
    }

  private:
    size_t m_generation;
    std::unordered_map<std::string, Entry> m_newer, m_older;
};

// Sizes alone are small: room for a day of a thousand meetings' texts.
constexpr size_t MEASURED_GENERATION = 4096;
constexpr size_t DRAWN_GENERATION = 512;

LayoutCache& measured_cache() {
    thread_local LayoutCache cache(MEASURED_GENERATION);
    return cache;
}

LayoutCache& drawn_cache() {
    thread_local LayoutCache cache(DRAWN_GENERATION);
    return cache;
}

}  // namespace

Size measure_line(const std::string& text, const TextStyle& style) {
    std::string k = LayoutCache::key('m', text, style, 0, 0);
    if (auto* hit = measured_cache().find(k)) return hit->size;
    LayoutPtr layout = make_layout(text, style);
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    Size size = layout_size(layout.get());
    measured_cache().add(std::move(k), {nullptr, 0, size});
    return size;
}

double wrapped_height(const std::string& text, const TextStyle& style, double width) {
    std::string k = LayoutCache::key('w', text, style, width, 0);
    if (auto* hit = measured_cache().find(k)) return hit->size.height;
    LayoutPtr layout = make_layout(text, style);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(layout.get(), static_cast<int>(std::max(width, 0.0) * PANGO_SCALE));
    Size size = layout_size(layout.get());
    measured_cache().add(std::move(k), {nullptr, 0, size});
    return size.height;
}

namespace {

// The layout draw_text shows in a box of this size, and where its line starts.
LayoutCache::Entry drawn_layout(const std::string& text, const TextStyle& style, Rect box) {
    LayoutPtr layout = make_layout(text, style);
    double x = 0;
    if (style.wraps) {
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_width(layout.get(), static_cast<int>(box.width * PANGO_SCALE));
        pango_layout_set_height(layout.get(),
                                static_cast<int>(std::max(box.height, 1.0) * PANGO_SCALE));
        pango_layout_set_ellipsize(layout.get(),
                                   style.truncates ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
        pango_layout_set_alignment(layout.get(), pango_alignment(style.alignment));
    } else {
        pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
        Size natural = layout_size(layout.get());
        // A tiny tolerance keeps a label sized to its own text from losing its last letter
        // to rounding between two measurements.
        if (natural.width > box.width + 0.01) {
            if (style.truncates) {
                pango_layout_set_width(layout.get(), static_cast<int>(box.width * PANGO_SCALE));
                pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
            }
        } else if (style.alignment == TextAlignment::Center) {
            x += (box.width - natural.width) / 2;
        } else if (style.alignment == TextAlignment::Right) {
            x += box.width - natural.width;
        }
    }
    return {std::move(layout), x, {}};
}

}  // namespace

namespace {

// A countdown is a new text every second that differs from the last only in its digits. A
// text laid out once serves all its digit variants: the digit glyphs are put in place of the
// old ones, and each glyph next to a digit takes the advance that pair has (kerning), as the
// shaper gives it for those two characters alone. Only a line whose every glyph is seen to
// advance as its pair does is followed so; any other text is shaped anew.
struct DigitGlyphs {
    bool usable = false;
    PangoGlyph glyph[10]{};
};

const DigitGlyphs& digit_glyphs(const TextStyle& style) {
    thread_local std::unordered_map<std::string, DigitGlyphs> known;
    std::string k = LayoutCache::key('g', "", style, 0, 0);
    auto it = known.find(k);
    if (it != known.end()) return it->second;
    DigitGlyphs d;
    LayoutPtr layout = make_layout("0123456789", style);
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0);
    if (line && line->runs && !line->runs->next) {
        auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
        PangoGlyphString* g = run->glyphs;
        d.usable = g->num_glyphs == 10;
        for (int i = 0; d.usable && i < 10; ++i) {
            const PangoGlyphInfo& info = g->glyphs[i];
            d.usable = run->item->offset + g->log_clusters[i] == i &&
                       !(info.glyph & PANGO_GLYPH_UNKNOWN_FLAG);
            d.glyph[i] = info.glyph;
        }
    }
    return known.emplace(std::move(k), d).first->second;
}

// The advances of printable ASCII pairs in one style, filled as they are asked for: the
// character's glyph's advance when the second follows it (or none: it ends the line), or -1
// when the two are not one glyph each.
class PairAdvances {
  public:
    static PairAdvances& of(const TextStyle& style) {
        thread_local std::unordered_map<std::string, PairAdvances> known;
        std::string k = LayoutCache::key('k', "", style, 0, 0);
        auto it = known.find(k);
        if (it == known.end()) it = known.emplace(std::move(k), PairAdvances(style)).first;
        return it->second;
    }

    PangoGlyphUnit operator()(char a, char b) {
        PangoGlyphUnit& unit = m_units[static_cast<size_t>(a - 0x20) * (FOLLOWERS) +
                                       static_cast<size_t>(b ? b - 0x20 + 1 : 0)];
        if (unit == UNKNOWN) unit = shaped(a, b);
        return unit;
    }

  private:
    static constexpr size_t CHARS = 0x7f - 0x20;
    static constexpr size_t FOLLOWERS = CHARS + 1;
    static constexpr PangoGlyphUnit UNKNOWN = -2;

    explicit PairAdvances(const TextStyle& style)
        : m_style(style), m_units(CHARS * FOLLOWERS, UNKNOWN) {}

    PangoGlyphUnit shaped(char a, char b) const {
        std::string pair{a};
        if (b) pair += b;
        LayoutPtr layout = make_layout(pair, m_style);
        pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout.get(), 0);
        if (!line || !line->runs || line->runs->next) return -1;
        auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
        if (run->glyphs->num_glyphs != static_cast<int>(pair.size())) return -1;
        return run->glyphs->glyphs[0].geometry.width;
    }

    TextStyle m_style;
    std::vector<PangoGlyphUnit> m_units;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The text with every digit a 0: what its digit variants share.
std::optional<std::string> digit_pattern(const std::string& text) {
    std::string pattern = text;
    bool digits = false;
    for (char& c : pattern) {
        // Printable ASCII alone: the text is laid out as it stands, a glyph a byte.
        if (c < 0x20 || c > 0x7e) return std::nullopt;
        if (is_digit(c)) {
            c = '0';
            digits = true;
        }
    }
    if (!digits) return std::nullopt;
    return pattern;
}

// The glyphs of a laid-out line, by byte of the text; empty unless each byte is one glyph in
// order, each digit the digit glyph, and each glyph advances as its pair does.
std::vector<PangoGlyphInfo*> glyph_slots(PangoLayout* layout, const std::string& text,
                                         PairAdvances& pairs, const DigitGlyphs& digits) {
    std::vector<PangoGlyphInfo*> slots(text.size(), nullptr);
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    if (!line || pango_layout_get_line_count(layout) != 1) return {};
    size_t next = 0;
    for (GSList* r = line->runs; r; r = r->next) {
        auto* run = static_cast<PangoGlyphItem*>(r->data);
        PangoGlyphString* g = run->glyphs;
        for (int i = 0; i < g->num_glyphs; ++i, ++next) {
            const size_t at = static_cast<size_t>(run->item->offset + g->log_clusters[i]);
            if (at != next || at >= text.size()) return {};
            PangoGlyphInfo& info = g->glyphs[i];
            const char c = text[at];
            const char after = at + 1 < text.size() ? text[at + 1] : '\0';
            if ((is_digit(c) && info.glyph != digits.glyph[c - '0']) ||
                info.geometry.x_offset != 0 || info.geometry.y_offset != 0 ||
                info.geometry.width != pairs(c, after))
                return {};
            slots[at] = &info;
        }
    }
    if (next != text.size()) return {};
    return slots;
}

// Laid-out texts that their digit variants share, by pattern, font and box.
struct DigitLayout {
    LayoutCache::Entry drawn;
    std::vector<PangoGlyphInfo*> slots;  // empty: the pattern's texts are shaped each
    // The slots point into the lines: a layout laid out again (a font change) makes new ones.
    guint serial = 0;
};

std::unordered_map<std::string, DigitLayout>& digit_layouts() {
    thread_local std::unordered_map<std::string, DigitLayout> layouts;
    return layouts;
}

// Where a single line of this width starts in its box, as drawn_layout places it; none when
// it is wider than the box (and cut or clipped).
std::optional<double> line_start(const TextStyle& style, double box_width, double width) {
    if (width > box_width + 0.01) return std::nullopt;
    if (style.alignment == TextAlignment::Center) return (box_width - width) / 2;
    if (style.alignment == TextAlignment::Right) return box_width - width;
    return 0.0;
}

// The drawn layout of a text that has a digit layout, its digits set to the text's; none when
// the text is shaped as any other.
const LayoutCache::Entry* with_digits(const std::string& text, const TextStyle& style, Rect box) {
    if (style.font.kind != FontKind::MonospacedDigit || style.wraps ||
        (style.tracking && *style.tracking != 0))
        return nullptr;
    std::optional<std::string> pattern = digit_pattern(text);
    if (!pattern) return nullptr;
    const DigitGlyphs& digits = digit_glyphs(style);
    if (!digits.usable) return nullptr;
    PairAdvances& pairs = PairAdvances::of(style);
    auto& layouts = digit_layouts();
    std::string k = LayoutCache::key('p', *pattern, style, box.width, 0);
    auto it = layouts.find(k);
    if (it != layouts.end() &&
        pango_layout_get_serial(it->second.drawn.layout.get()) != it->second.serial) {
        layouts.erase(it);
        it = layouts.end();
    }
    if (it == layouts.end()) {
        // Room for every countdown a view shows; a day's worth of other texts starts again.
        if (layouts.size() >= DRAWN_GENERATION) layouts.clear();
        DigitLayout made{drawn_layout(text, style, box), {}};
        if (!pango_layout_is_ellipsized(made.drawn.layout.get()))
            made.slots = glyph_slots(made.drawn.layout.get(), text, pairs, digits);
        if (!made.slots.empty()) {
            // Placed from the sum of its advances as drawn_layout placed it from its size.
            PangoGlyphUnit width = 0;
            for (PangoGlyphInfo* g : made.slots) width += g->geometry.width;
            std::optional<double> start =
                line_start(style, box.width, static_cast<double>(width) / PANGO_SCALE);
            if (!start || *start != made.drawn.x_offset) made.slots.clear();
        }
        made.serial = pango_layout_get_serial(made.drawn.layout.get());
        it = layouts.emplace(std::move(k), std::move(made)).first;
        return it->second.slots.empty() ? nullptr : &it->second.drawn;
    }
    DigitLayout& shared = it->second;
    if (shared.slots.empty()) return nullptr;
    // The new advances first: a variant that would not fit is shaped (and cut) as it stands.
    std::vector<PangoGlyphUnit> advances(text.size());
    PangoGlyphUnit width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char after = i + 1 < text.size() ? text[i + 1] : '\0';
        const bool near_digit = is_digit(text[i]) || is_digit(after);
        advances[i] = near_digit ? pairs(text[i], after) : shared.slots[i]->geometry.width;
        if (advances[i] < 0) return nullptr;
        width += advances[i];
    }
    std::optional<double> start =
        line_start(style, box.width, static_cast<double>(width) / PANGO_SCALE);
    if (!start) return nullptr;
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_digit(text[i])) shared.slots[i]->glyph = digits.glyph[text[i] - '0'];
        shared.slots[i]->geometry.width = advances[i];
    }
    shared.drawn.x_offset = *start;
    return &shared.drawn;
}

}  // namespace

void draw_text(Painter& painter, const std::string& text, const TextStyle& style, Rect box) {
    if (text.empty() || box.width <= 0) return;
    cairo_t* cr = painter.native();
    const LayoutCache::Entry* entry = with_digits(text, style, box);
    if (!entry) {
        std::string k = LayoutCache::key('d', text, style, box.width, style.wraps ? box.height : 0);
        entry = drawn_cache().find(k);
        if (!entry) entry = &drawn_cache().add(std::move(k), drawn_layout(text, style, box));
    }
    PangoLayout* layout = entry->layout.get();
    double x = box.x + entry->x_offset;
    PainterScope scope(painter);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, style.color.r, style.color.g, style.color.b, style.color.a);
    cairo_move_to(cr, x, box.y);
    pango_cairo_show_layout(cr, layout);
}

std::string to_upper(const std::string& text) {
    std::unique_ptr<gchar, decltype(&g_free)> up(
        g_utf8_strup(text.data(), static_cast<gssize>(text.size())), &g_free);
    return up ? std::string(up.get()) : text;
}

std::string resolved_family(const Font& font) {
    FontDescPtr desc = description(font);
    std::unique_ptr<PangoFont, GObjectUnref> resolved(
        pango_context_load_font(shared_context(), desc.get()));
    if (!resolved) return "";
    FontDescPtr got(pango_font_describe(resolved.get()));
    const char* family = pango_font_description_get_family(got.get());
    return family ? family : "";
}

}  // namespace quorvel::platform
