// The SVG charts of the lab and of `readback-lab compare`: labelled rows across one or more
// panels, each row a horizontal bar (median) with a whisker (a spread) and a line of text beside
// it; a panel may carry a dashed reference line (the memcpy floor), named under the axis
// instead when it lies beyond twice the longest bar. The picture is laid out
// from what it holds: every text's width is estimated (TEXT_WIDTH_EM per character, generous
// for sans-serif), the panels grow to their widest note and the picture to its widest line, so
// nothing is clipped at any size, strategy count or caption length. GL-free.
//     Chart chart; chart.title = "..."; chart.rowLabels = {...}; chart.panels.push_back(panel);
//     std::string svg = renderChart(chart);
#pragma once

#include <string>
#include <vector>

// Characters are estimated at this many font sizes wide, and lines this many high.
inline constexpr double TEXT_WIDTH_EM = 0.62;
inline constexpr double TEXT_HEIGHT_EM = 1.2;

struct ChartBar {
    bool present = false;  // false: no bar, only the note (unsupported, failed)
    double value = 0.0;
    double low = 0.0;  // whisker; equal to value for none
    double high = 0.0;
    std::string note;        // beside the bar: figures, marks, or why there is no bar
    bool highlight = false;  // drawn in the highlight colour (the winner)
    // Shares (0..1) of the bar's length, drawn stacked in a strip along its bottom edge in the
    // colours of Chart::segmentNames: what the bar's figure is made of. Empty for none.
    std::vector<double> segments;
};

struct ChartPanel {
    std::string title;
    std::string subtitle;
    double reference = -1.0;  // a dashed line at this value; negative for none
    std::string referenceLabel;
    std::vector<ChartBar> bars;  // one per row label
};

struct Chart {
    std::string title;
    std::vector<std::string> caption;  // lines under the title
    std::string unit;                  // of the bars' values, under each panel's axis
    std::vector<std::string> rowLabels;
    std::vector<ChartPanel> panels;
    std::vector<std::string> footer;        // lines under the panels: what the marks mean
    bool sharedScale = false;               // one axis for every panel, so bars compare across them
    std::vector<std::string> segmentNames;  // the legend of the bars' segments, in their order
};

std::string renderChart(const Chart& chart);

// The width a text of that many characters is given at that font size.
double estimatedTextWidth(const std::string& text, double fontSize);
