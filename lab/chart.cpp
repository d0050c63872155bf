#include "lab/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>

namespace {

constexpr double MARGIN = 16.0;
constexpr double TITLE_SIZE = 15.0;
constexpr double TEXT_SIZE = 11.0;
constexpr double SMALL_SIZE = 10.0;
constexpr double ROW_HEIGHT = 18.0;
constexpr double BAR_AREA = 170.0;
constexpr double PANEL_GAP = 24.0;
constexpr const char* BAR_COLOUR = "#4e79a7";
constexpr const char* HIGHLIGHT_COLOUR = "#e15759";
constexpr double SEGMENT_STRIP = 4.0;
// The segments' colours, repeated when there are more segments.
constexpr const char* SEGMENT_COLOURS[] = {"#59a14f", "#f28e2b", "#b07aa1", "#edc948",
                                           "#76b7b2", "#9c755f", "#bab0ac"};

// Each input character is looked at once, so the ampersands this adds are not escaped again: "a<b"
// becomes "a&lt;b". UTF-8 sequences pass through unchanged, since their bytes never equal one of
// the four ASCII characters.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

// Drops trailing zeros, so an axis top of 500 reads "500"; with six significant digits, a million
// reads "1e+06".
std::string tickText(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// A round top for an axis that holds value: 1, 2 or 5 times a power of ten.
double niceTop(double value) {
    // The negated test also catches NaN. Returning 1 keeps log10 away from zero and negative
    // values and gives the scaling a divisor that is not zero.
    if (!(value > 0.0) || !std::isfinite(value)) {
        return 1.0;
    }
    // For 340 the magnitude is 100; 100 and 200 are too small, so the top becomes 500.
    const double magnitude = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (value <= step * magnitude) {
            return step * magnitude;
        }
    }
    return 10.0 * magnitude;
}

// Gathers markup in drawing order. Words given to text are escaped, but raw appends its argument
// as it is, so whoever calls raw must pass finished markup; right follows text alone, and the
// extent of shapes has to be counted by the caller.
class Canvas {
  public:
    void text(double x, double y, double size, const std::string& words, bool end = false,
              const char* colour = "#000") {
        body += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" font-size=\"" +
                tickText(size) + "\"" + (end ? " text-anchor=\"end\"" : "") + " fill=\"" + colour +
                "\">" + escaped(words) + "</text>\n";
        // Text anchored at its end grows leftwards from x, so its right edge is x itself.
        const double width = estimatedTextWidth(words, size);
        right = std::max(right, end ? x : x + width);
    }
    void raw(const std::string& element) { body += element; }
    double right = 0.0;
    std::string body;
};

}  // namespace

double estimatedTextWidth(const std::string& text, double fontSize) {
    // Count characters, not bytes: a UTF-8 sequence is one character.
    std::size_t characters = 0;
    for (const char c : text) {
        characters += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
    }
    // Ten characters at size 11 are taken to be 68.2 wide.
    return static_cast<double>(characters) * fontSize * TEXT_WIDTH_EM;
}

namespace {

const char* segmentColour(std::size_t index) {
    return SEGMENT_COLOURS[index % std::size(SEGMENT_COLOURS)];
}

// The vertical layout shared by the panels.
struct Layout {
    double labelWidth = 0.0;
    double panelsTop = 0.0;
    double rowsTop = 0.0;
    double axisY = 0.0;
};

double longestBar(const ChartPanel& panel) {
    double longest = 0.0;
    for (const ChartBar& bar : panel.bars) {
        if (bar.present) {
            longest = std::max({longest, bar.value, bar.high});
        }
    }
    return longest;
}

// The title, the caption and the legend of the segments; the layout below them.
Layout drawHeading(const Chart& chart, Canvas& canvas) {
    double y = MARGIN + TITLE_SIZE;
    canvas.text(MARGIN, y, TITLE_SIZE, chart.title);
    for (const std::string& line : chart.caption) {
        y += TEXT_SIZE * TEXT_HEIGHT_EM + 2;
        canvas.text(MARGIN, y, TEXT_SIZE, line, false, "#444");
    }
    if (!chart.segmentNames.empty()) {
        y += TEXT_SIZE * TEXT_HEIGHT_EM + 2;
        double x = MARGIN;
        canvas.text(x, y, SMALL_SIZE, "Strip under each bar:");
        x += estimatedTextWidth("Strip under each bar:", SMALL_SIZE) + 8;
        for (std::size_t i = 0; i < chart.segmentNames.size(); ++i) {
            canvas.raw("<rect x=\"" + number(x) + "\" y=\"" + number(y - 8) +
                       "\" width=\"10\" height=\"8\" fill=\"" + segmentColour(i) + "\"/>\n");
            x += 13;
            canvas.text(x, y, SMALL_SIZE, chart.segmentNames[i]);
            x += estimatedTextWidth(chart.segmentNames[i], SMALL_SIZE) + 10;
        }
    }
    Layout layout;
    for (const std::string& label : chart.rowLabels) {
        layout.labelWidth = std::max(layout.labelWidth, estimatedTextWidth(label, TEXT_SIZE));
    }
    layout.panelsTop = y + 16;
    layout.rowsTop = layout.panelsTop + 2 * (TEXT_SIZE * TEXT_HEIGHT_EM) + 4;
    layout.axisY = layout.rowsTop + ROW_HEIGHT * static_cast<double>(chart.rowLabels.size()) + 4;
    for (std::size_t row = 0; row < chart.rowLabels.size(); ++row) {
        canvas.text(MARGIN + layout.labelWidth,
                    layout.rowsTop + ROW_HEIGHT * static_cast<double>(row) + 13, TEXT_SIZE,
                    chart.rowLabels[row], true);
    }
    return layout;
}

// One row's bar, whisker, segments and note.
void drawBar(const ChartBar& bar, double x, double rowY, bool shaded,
             const std::function<double(double)>& scaled, Canvas& canvas) {
    if (shaded) {
        canvas.raw("<rect x=\"" + number(x) + "\" y=\"" + number(rowY) + "\" width=\"" +
                   number(BAR_AREA) + "\" height=\"" + number(ROW_HEIGHT) +
                   "\" fill=\"#f4f4f4\"/>\n");
    }
    if (bar.present) {
        const double length = scaled(bar.value) - x;
        canvas.raw("<rect x=\"" + number(x) + "\" y=\"" + number(rowY + 4) + "\" width=\"" +
                   number(length) + "\" height=\"" + number(ROW_HEIGHT - 8) + "\" fill=\"" +
                   (bar.highlight ? HIGHLIGHT_COLOUR : BAR_COLOUR) + "\"/>\n");
        double at = x;
        for (std::size_t i = 0; i < bar.segments.size(); ++i) {
            const double width = length * std::clamp(bar.segments[i], 0.0, 1.0);
            canvas.raw("<rect x=\"" + number(at) + "\" y=\"" +
                       number(rowY + ROW_HEIGHT - 4 - SEGMENT_STRIP) + "\" width=\"" +
                       number(width) + "\" height=\"" + number(SEGMENT_STRIP) + "\" fill=\"" +
                       segmentColour(i) + "\"/>\n");
            at += width;
        }
        if (bar.high > bar.low) {
            canvas.raw("<line x1=\"" + number(scaled(bar.low)) + "\" y1=\"" +
                       number(rowY + ROW_HEIGHT / 2) + "\" x2=\"" + number(scaled(bar.high)) +
                       "\" y2=\"" + number(rowY + ROW_HEIGHT / 2) + "\" stroke=\"#222\"/>\n");
        }
    }
    canvas.text(x + BAR_AREA + 8, rowY + 13, SMALL_SIZE, bar.note, false,
                bar.present ? "#000" : "#888");
}

// One panel at x, scaled to top (or to its own longest bar); the x of the next.
double drawPanel(const Chart& chart, const ChartPanel& panel, const Layout& layout, double x,
                 double sharedTop, Canvas& canvas) {
    double top = chart.sharedScale ? sharedTop : longestBar(panel);
    double noteWidth = 0.0;
    for (const ChartBar& bar : panel.bars) {
        noteWidth = std::max(noteWidth, estimatedTextWidth(bar.note, SMALL_SIZE));
    }
    // A reference far beyond every bar would squeeze them into slivers: it is then named
    // under the axis instead of drawn.
    const bool referenceDrawn =
        panel.reference >= 0.0 && (top <= 0.0 || panel.reference <= 2.0 * top);
    if (referenceDrawn) {
        top = std::max(top, panel.reference);
    }
    top = niceTop(top);
    const std::function<double(double)> scaled = [&](double value) {
        return x + BAR_AREA * std::clamp(value / top, 0.0, 1.0);
    };
    canvas.text(x, layout.panelsTop + TEXT_SIZE, TEXT_SIZE, panel.title);
    canvas.text(x, layout.panelsTop + TEXT_SIZE + TEXT_SIZE * TEXT_HEIGHT_EM + 2, SMALL_SIZE,
                panel.subtitle, false, "#555");
    for (std::size_t row = 0; row < panel.bars.size() && row < chart.rowLabels.size(); ++row) {
        drawBar(panel.bars[row], x, layout.rowsTop + ROW_HEIGHT * static_cast<double>(row),
                row % 2 == 0, scaled, canvas);
    }
    if (referenceDrawn) {
        const double rx = scaled(panel.reference);
        canvas.raw("<line x1=\"" + number(rx) + "\" y1=\"" + number(layout.rowsTop - 2) +
                   "\" x2=\"" + number(rx) + "\" y2=\"" + number(layout.axisY) +
                   "\" stroke=\"#c00\" stroke-width=\"1.5\" stroke-dasharray=\"5 3\"/>\n");
    }
    const double axisY = layout.axisY;
    canvas.raw("<line x1=\"" + number(x) + "\" y1=\"" + number(axisY) + "\" x2=\"" +
               number(x + BAR_AREA) + "\" y2=\"" + number(axisY) + "\" stroke=\"#333\"/>\n");
    canvas.text(x, axisY + 12, SMALL_SIZE, "0");
    canvas.text(x + BAR_AREA, axisY + 12, SMALL_SIZE, tickText(top), true);
    canvas.text(
        x, axisY + 12 + SMALL_SIZE * TEXT_HEIGHT_EM, SMALL_SIZE,
        chart.unit + (panel.referenceLabel.empty()
                          ? ""
                          : "; " + panel.referenceLabel +
                                (referenceDrawn || panel.reference < 0.0 ? "" : ", off scale")),
        false, "#555");
    return x +
           std::max(BAR_AREA + 8 + noteWidth,
                    std::max(estimatedTextWidth(panel.title, TEXT_SIZE),
                             estimatedTextWidth(panel.subtitle, SMALL_SIZE))) +
           PANEL_GAP;
}

}  // namespace

std::string renderChart(const Chart& chart) {
    Canvas canvas;
    const Layout layout = drawHeading(chart, canvas);
    double sharedTop = 0.0;
    for (const ChartPanel& panel : chart.panels) {
        sharedTop = std::max(sharedTop, longestBar(panel));
    }
    double x = MARGIN + layout.labelWidth + 12;
    for (const ChartPanel& panel : chart.panels) {
        x = drawPanel(chart, panel, layout, x, sharedTop, canvas);
    }
    double y = layout.axisY + 12 + 2 * SMALL_SIZE * TEXT_HEIGHT_EM + 6;
    for (const std::string& line : chart.footer) {
        y += SMALL_SIZE * TEXT_HEIGHT_EM;
        canvas.text(MARGIN, y, SMALL_SIZE, line, false, "#444");
    }
    const double width = std::ceil(std::max(canvas.right, x - PANEL_GAP) + MARGIN);
    const double height = std::ceil(y + MARGIN);
    char head[320];
    std::snprintf(head, sizeof head,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                  "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\">\n"
                  "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
                  width, height, width, height);
    return head + canvas.body + "</svg>\n";
}
