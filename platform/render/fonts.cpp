#include "platform/render/fonts.h"

#include "base/text.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace sp {

namespace {

// The spaces a line may break at and drops at its end (the ideographic space included).
bool is_line_space(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000'; }

// Scripts written without spaces between words: a line may break between any
// two of their characters.
bool is_cjk(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Punctuation that closes a phrase and so should not begin a line.
bool is_no_start(char32_t c)
{
    static constexpr char32_t closing[] = { U'，', U'。', U'、', U'；', U'：', U'？', U'！', U'）', U'】', U'》', U'」',
        U'』', U'〉', U'”', U'’', U'…', U'·', U',', U'.', U';', U':', U'?', U'!', U')', U']', U'}', U'%' };
    return std::find(std::begin(closing), std::end(closing), c) != std::end(closing);
}

// Breaks paragraphs (text between newlines) into lines no wider than the wrap
// width (0: no wrapping): at white space, or between two characters where one
// is of a script written without spaces, but never before closing
// punctuation; a word wider than the line is cut where it overflows.
class LineBreaker {
public:
    std::string_view text;
    double wrap_width;
    std::vector<TextLine>& lines;
    std::function<double(std::size_t, std::size_t)> width_of;

    // Adds the lines of text[start, end).
    void paragraph(std::size_t start, std::size_t end)
    {
        while (true) {
            std::size_t brk_end = std::string_view::npos, brk_next = std::string_view::npos;
            std::size_t stop = wrap_width > 0 ? overflow_at(start, end, brk_end, brk_next) : end;
            if (stop == end) {
                push(start, end);
                return;
            }
            std::size_t line_end = stop, next = stop;
            if (brk_next != std::string_view::npos && brk_next > start) {
                line_end = brk_end;
                next = brk_next;
            }
            push(start, line_end);
            start = skip_spaces(next, end);
            if (start >= end)
                return;
        }
    }

private:
    // Where the line from `start` first grows wider than the wrap width (`end`
    // when it never does), with the last break before it: the line would end
    // at `brk_end` and the next begin at `brk_next`. A space never overflows:
    // it is dropped at the end of a line.
    std::size_t overflow_at(std::size_t start, std::size_t end, std::size_t& brk_end, std::size_t& brk_next) const
    {
        std::size_t i = start;
        while (i < end) {
            std::size_t at = i;
            char32_t cp = sp::next_code_point(text, at);
            if (!is_line_space(cp) && i > start && width_of(start, at) > wrap_width)
                return i;
            if (is_line_space(cp)) {
                brk_end = i;
                brk_next = at;
            } else if (at < end) {
                std::size_t peek = at;
                char32_t nc = sp::next_code_point(text, peek);
                if ((is_cjk(cp) || is_cjk(nc)) && !is_line_space(nc) && !is_no_start(nc)) {
                    brk_end = at;
                    brk_next = at;
                }
            }
            i = at;
        }
        return end;
    }

    std::size_t skip_spaces(std::size_t at, std::size_t end) const
    {
        while (at < end) {
            std::size_t next = at;
            if (!is_line_space(sp::next_code_point(text, next)))
                break;
            at = next;
        }
        return at;
    }

    // One line, without the spaces and tabs at its end.
    void push(std::size_t b, std::size_t e)
    {
        while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
            --e;
        lines.push_back({ b, e, width_of(b, e) });
    }
};

} // namespace

Fonts::Fonts(std::string font_file, std::string bold_file)
    : m_file(std::move(font_file))
    , m_bold_file(std::move(bold_file))
{
    // The font library counts its starts, so each Fonts pairs one start with one stop.
    m_started = TTF_Init() == 0;
    if (!m_started) {
        m_open_failed = true;
        m_open_error = std::string("fonts: cannot start the font library: ") + TTF_GetError();
    }
}

Fonts::~Fonts()
{
    for (auto& [key, face] : m_faces)
        TTF_CloseFont(face);
    m_faces.clear();
    if (m_started)
        TTF_Quit();
}

Result<void> Fonts::check() const
{
    if (!face(12, FontWeight::Regular))
        return Error { m_open_error };
    return {};
}

int Fonts::pixel_size(double size)
{
    if (!(size > 0))
        return 1;
    return static_cast<int>(std::clamp(std::lround(size), 1l, 1024l));
}

TTF_Font* Fonts::open(int pixel_size, FontWeight weight) const
{
    auto key = std::make_pair(pixel_size, weight);
    if (auto it = m_faces.find(key); it != m_faces.end())
        return it->second;
    if (weight == FontWeight::Bold) {
        if (m_bold_failed)
            return nullptr;
        TTF_Font* f = TTF_OpenFontIndex(m_bold_file.c_str(), pixel_size, 0);
        // Without the bold face bold text shows in the regular one; one
        // failure is enough, later calls do not retry.
        if (!f)
            m_bold_failed = true;
        else
            m_faces.emplace(key, f);
        return f;
    }
    if (m_open_failed)
        return nullptr;
    TTF_Font* f = TTF_OpenFontIndex(m_file.c_str(), pixel_size, 0);
    if (!f) {
        // One failure is enough to know the file is unusable; later calls do not retry.
        m_open_failed = true;
        m_open_error = "fonts: cannot open " + m_file + ": " + TTF_GetError();
        return nullptr;
    }
    m_faces.emplace(key, f);
    return f;
}

TTF_Font* Fonts::face(int pixel_size, FontWeight weight) const
{
    pixel_size = std::clamp(pixel_size, 1, 1024);
    if (weight == FontWeight::Bold) {
        if (TTF_Font* bold = open(pixel_size, FontWeight::Bold))
            return bold;
    }
    return open(pixel_size, FontWeight::Regular);
}

TTF_Font* Fonts::face_for(std::string_view text, int pixel_size, bool bold) const
{
    if (!bold)
        return face(pixel_size, FontWeight::Regular);
    TTF_Font* f = face(pixel_size, FontWeight::Bold);
    if (!f)
        return nullptr;
    for (std::size_t at = 0; at < text.size();) {
        char32_t cp = next_code_point(text, at);
        if (cp <= 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0xA0) || cp == 0x3000)
            continue;
        if (!TTF_GlyphIsProvided32(f, cp))
            return face(pixel_size, FontWeight::Regular);
    }
    return f;
}

std::string Fonts::drawn_text(std::string_view run)
{
    std::string out;
    out.reserve(run.size());
    for (std::size_t at = 0; at < run.size();) {
        std::size_t from = at;
        char32_t cp = next_code_point(run, at);
        if (cp == U'\t')
            out.push_back(' ');
        else if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F))
            out.append(run.substr(from, at - from));
    }
    return out;
}

double Fonts::run_width(TTF_Font* f, std::string_view raw, double letter_spacing) const
{
    std::string const drawn = drawn_text(raw);
    std::string_view run = drawn;
    if (run.empty() || !f)
        return 0;
    if (letter_spacing == 0) {
        std::string text(run);
        int w = 0, h = 0;
        if (TTF_SizeUTF8(f, text.c_str(), &w, &h) == 0)
            return w;
    }
    // Character by character: the glyph advances plus the spacing between them
    // (a character the face lacks advances by nothing).
    double width = 0;
    int count = 0;
    for (std::size_t at = 0; at < run.size();) {
        char32_t cp = next_code_point(run, at);
        int advance = 0;
        if (TTF_GlyphMetrics32(f, cp, nullptr, nullptr, nullptr, nullptr, &advance) == 0)
            width += advance;
        ++count;
    }
    return width + letter_spacing * std::max(0, count - 1);
}

TextLayout Fonts::layout(std::string_view text, Style const& style, double wrap_width) const
{
    int ps = pixel_size(style.size);
    TTF_Font* f = face_for(text, ps, style.bold);
    TextLayout out;
    double skip = f ? TTF_FontLineSkip(f) : ps;
    out.line_height = skip + style.leading;

    // Without a face (the font file is unusable) every character counts as one
    // em, so fields still get a size and wrap.
    auto width_of = [&](std::size_t b, std::size_t e) {
        if (f)
            return run_width(f, text.substr(b, e - b), style.letter_spacing);
        double count = 0;
        for (std::size_t at = b; at < e; ++count)
            next_code_point(text, at);
        return count * ps;
    };
    LineBreaker breaker { text, wrap_width, out.lines, width_of };
    std::size_t p = 0;
    while (true) {
        std::size_t nl = text.find_first_of("\r\n", p);
        if (nl == std::string_view::npos) {
            breaker.paragraph(p, text.size());
            break;
        }
        breaker.paragraph(p, nl);
        p = nl + 1;
        if (text[nl] == '\r' && p < text.size() && text[p] == '\n')
            ++p;
    }

    for (auto& line : out.lines)
        out.width = std::max(out.width, line.width);
    auto n = static_cast<double>(out.lines.size());
    out.height = n * skip + (n - 1) * style.leading;
    return out;
}

Point Fonts::measure(std::string const& text, Style const& style, double wrap_width) const
{
    TextLayout l = layout(text, style, wrap_width);
    return { l.width, l.height };
}

} // namespace sp
