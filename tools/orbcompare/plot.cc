/*
 * Builds the SVG text by appending fragments to one string, top to bottom: title, legend, grid of
 * panels, heat maps, colour scale. comparison_svg works out the whole layout first, because the
 * width and height go into the opening tag before anything is drawn. It then hands each orbit and
 * its corner position to panel, which scales its own axes to the data and returns a finished
 * fragment. A network's index in the input list picks its colour and dashes through style, so the
 * legend and the curves agree only while both use that index.
 */
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "catalogue/catalogue.h"

namespace orbcompare {

namespace {

// kNumColours must equal the number of entries here, since colours are picked modulo that
// constant.
constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                    "#9467bd", "#8c564b", "#e377c2", "#17becf"};
constexpr int kNumColours = 8;
constexpr const char* kDashes[] = {"", "4 2", "1 2", "6 2 1 2"};

// Sizes are in SVG user units. Taking the pads off a panel leaves a plot area of 170 - 38 - 8 =
// 124 by 130 - 18 - 24 = 88.
constexpr double kPanelW = 170, kPanelH = 130;
constexpr double kPadLeft = 38, kPadRight = 8, kPadTop = 18, kPadBottom = 24;
constexpr double kMargin = 16;

// Makes text fit for XML element content and double-quoted attributes. Bytes above 0x7f pass
// unchanged, so UTF-8 names survive; the cast to unsigned char keeps them from looking like
// control characters where char is signed.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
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
        // Control characters are not allowed in XML text.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
          out += '?';
        else
          out += c;
    }
  }
  return out;
}

// One decimal is the resolution of the whole drawing. panel relies on this rounding to recognise
// points that fall on the same spot.
std::string num(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", x);
  return buf;
}

// "10" with a raised exponent.
std::string decade_label(int e, double x, double y, const char* anchor) {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor +
         "\" font-size=\"8\">10<tspan dy=\"-3\" font-size=\"6\">" + std::to_string(e) +
         "</tspan></text>\n";
}

// Orbit 0 has no entry in cnames, so orbit j is found at j - 1. The caller must pass orbits within
// that table.
std::string orbit_title(int j) {
  if (j == 0) return "0 degree";
  std::string name = orbtally::cnames[static_cast<std::size_t>(j - 1)];
  const std::size_t blank = name.find(' ');  // "P3_A [end]" -> "P3_A"
  if (blank != std::string::npos) name.resize(blank);
  return std::to_string(j) + " " + name;
}

// Colours change fastest and the dash pattern moves on after each full round: series 0 is solid in
// the first colour, series 8 the same colour with dashes "4 2". The 8 x 4 combinations repeat from
// series 32. An empty pattern means a solid line, so the attribute is left out.
std::string style(std::size_t series) {
  std::string s = "stroke=\"" + std::string(kColours[series % kNumColours]) + "\"";
  const char* dash = kDashes[(series / kNumColours) % 4];
  if (*dash) s += " stroke-dasharray=\"" + std::string(dash) + "\"";
  return s;
}

// Draws one orbit's panel with its upper left corner at (x0, y0). Both axes are logarithmic and
// shared by the networks in the panel, so their curves can be compared directly. Each k must be at
// least 1 and each count positive, as neither axis has a place for zero.
std::string panel(const std::vector<PlotNetwork>& networks, int orbit, double x0, double y0) {
  const double w = kPanelW - kPadLeft - kPadRight, h = kPanelH - kPadTop - kPadBottom;
  const double left = x0 + kPadLeft, top = y0 + kPadTop;
  std::string s;
  s += "<text x=\"" + num(x0 + kPanelW / 2) + "\" y=\"" + num(y0 + 12) +
       "\" text-anchor=\"middle\" font-size=\"10\">" + escaped(orbit_title(orbit)) + "</text>\n";
  s += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(w) + "\" height=\"" +
       num(h) + "\" fill=\"#fafafa\" stroke=\"#999\" stroke-width=\"0.6\"/>\n";
  // The decades the data spans: k from 10^0, shares down to the smallest one.
  double kmax = 1, ymin = 1;
  // Needs its own flag: kmax and ymin also stay at 1 when every node has k = 1, which is data and
  // not an empty panel.
  bool any = false;
  for (const PlotNetwork& net : networks)
    for (const auto& [k, d] : net.gdd[static_cast<std::size_t>(orbit)]) {
      any = true;
      kmax = std::max(kmax, static_cast<double>(k));
      ymin = std::min(ymin, static_cast<double>(d) / static_cast<double>(net.nodes));
    }
  if (!any) {
    s += "<text x=\"" + num(left + w / 2) + "\" y=\"" + num(top + h / 2) +
         "\" text-anchor=\"middle\" font-size=\"9\" fill=\"#777\">no node</text>\n";
    return s;
  }
  // Axes end on whole decades: kmax 1000 gives 3, 1001 gives 4. The 1e-9 keeps a logarithm that
  // comes out a hair above a whole number from adding an empty decade. At least one decade is kept
  // because px and py divide by these values.
  const int xdec = std::max(1, static_cast<int>(std::ceil(std::log10(kmax) - 1e-9)));
  const int ydec = std::max(1, static_cast<int>(std::ceil(-std::log10(ymin) - 1e-9)));
  // With kmax 350 there are 3 decades, so k = 10 lies a third of the way across. Shares are at
  // most 1, so their logarithm is negated and smaller shares lie further down.
  auto px = [&](double k) { return left + std::log10(k) / xdec * w; };
  auto py = [&](double share) { return top + (-std::log10(share)) / ydec * h; };
  // Rounds a quarter of the decades up, which gives at most five ticks on an axis: 4 decades are
  // labelled 0 to 4, 9 decades 0, 3, 6, 9.
  const int xstep = (xdec + 3) / 4, ystep = (ydec + 3) / 4;
  for (int e = 0; e <= xdec; e += xstep) {
    const double x = left + w * e / xdec;
    s += "<line x1=\"" + num(x) + "\" y1=\"" + num(top + h) + "\" x2=\"" + num(x) + "\" y2=\"" +
         num(top + h + 3) + "\" stroke=\"#555\" stroke-width=\"0.6\"/>\n";
    s += decade_label(e, x, top + h + 13, "middle");
  }
  for (int e = 0; e <= ydec; e += ystep) {
    const double y = top + h * e / ydec;
    s += "<line x1=\"" + num(left - 3) + "\" y1=\"" + num(y) + "\" x2=\"" + num(left) + "\" y2=\"" +
         num(y) + "\" stroke=\"#555\" stroke-width=\"0.6\"/>\n";
    s += decade_label(-e, left - 5, y + 3, "end");
  }
  for (std::size_t i = 0; i < networks.size(); ++i) {
    const PlotNetwork& net = networks[i];
    const Distribution& d = net.gdd[static_cast<std::size_t>(orbit)];
    // Skipping does not shift the others, since the style follows i and not the number of curves
    // drawn.
    if (d.empty()) continue;
    // Points that land on the same spot as the one before (the long tails of large networks,
    // where neighbouring k lie a fraction of a pixel apart) are drawn once.
    std::string points, last;
    for (const auto& [k, count] : d) {
      std::string point = num(px(static_cast<double>(k))) + "," +
                          num(py(static_cast<double>(count) / static_cast<double>(net.nodes)));
      // Comparing the formatted text, not the raw numbers, is what makes points within the same
      // tenth of a unit count as equal.
      if (point == last) continue;
      if (!points.empty()) points += ' ';
      points += point;
      last = std::move(point);
    }
    s += "<polyline points=\"" + points + "\" fill=\"none\" " + style(i) +
         " stroke-width=\"1.1\" stroke-opacity=\"0.85\"/>\n";
    // Short distributions also get a dot at each k. Without it a distribution with a single k
    // would be invisible, as a polyline of one point draws no line.
    if (d.size() <= 30)
      for (const auto& [k, count] : d)
        s += "<circle cx=\"" + num(px(static_cast<double>(k))) + "\" cy=\"" +
             num(py(static_cast<double>(count) / static_cast<double>(net.nodes))) +
             "\" r=\"1.6\" fill=\"" + kColours[i % kNumColours] + "\"/>\n";
  }
  return s;
}

// Blue for -1, white for 0, red for 1.
std::string heat(double r) {
  // The clamp keeps each channel within 0 to 255, so two hex digits suffice and the text fits buf
  // with its terminator. Each channel moves linearly from 255 to the end colour: r = 0.5 gives
  // "#d98c95".
  r = std::clamp(r, -1.0, 1.0);
  const double to[3] = {r < 0 ? 33.0 : 178.0, r < 0 ? 102.0 : 24.0, r < 0 ? 172.0 : 43.0};
  const double t = std::fabs(r);
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x",
                static_cast<int>(std::lround(255 + (to[0] - 255) * t)),
                static_cast<int>(std::lround(255 + (to[1] - 255) * t)),
                static_cast<int>(std::lround(255 + (to[2] - 255) * t)));
  return buf;
}

}  // namespace

// Each network's gcm must hold the square of gcm_orbits.size() values, in that order of orbits,
// and each entry of orbits must be a valid index into gdd.
std::string comparison_svg(const std::vector<PlotNetwork>& networks, const std::vector<int>& orbits,
                           const std::vector<int>& gcm_orbits) {
  // The lower bound of 1 avoids a division by zero when no orbits are asked for; rows is then 0.
  // With 73 orbits there are 8 columns and 10 rows.
  const int columns = std::clamp(static_cast<int>(orbits.size()), 1, 8);
  const int rows = (static_cast<int>(orbits.size()) + columns - 1) / columns;
  // Four legend entries to a row, rounded up: 5 networks take 2 rows, hence 44 units. The legend
  // loop below must keep the same 4 and 18.
  const double legend_h = 18.0 * static_cast<double>((networks.size() + 3) / 4) + 8;
  const double grid_top = kMargin + 20 + legend_h;
  const double grid_w = columns * kPanelW;
  const int m = static_cast<int>(gcm_orbits.size());
  // Larger matrices get smaller cells to keep the picture manageable: 11 orbits make a map 154
  // wide, 73 orbits one of 365.
  const double cell = m <= 15 ? 14 : m <= 30 ? 8 : 5;
  const double map_label = m <= 15 ? 18 : 22;
  const double map_w = map_label + m * cell + 20;
  const double map_h = 18 + map_label + m * cell + 12;
  // Leaves room for two maps and the 70 units of the colour scale even under a narrow grid.
  // maps_per_row takes the same 70 off again, so the scale fits to the right of a full first row.
  const double width = std::max({grid_w, 2 * map_w + 70, 400.0}) + 2 * kMargin;
  const int maps_per_row = std::max(1, static_cast<int>((width - 2 * kMargin - 70) / map_w));
  const int map_rows = (static_cast<int>(networks.size()) + maps_per_row - 1) / maps_per_row;
  const double maps_top = grid_top + rows * kPanelH + 20;
  const double height = maps_top + 20 + map_rows * map_h + kMargin;

  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" +
       num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
       "\" font-family=\"sans-serif\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  s += "<text x=\"" + num(kMargin) + "\" y=\"" + num(kMargin + 10) +
       "\" font-size=\"13\" font-weight=\"bold\">Graphlet degree distributions (share of nodes "
       "against orbit count k, log-log)</text>\n";
  for (std::size_t i = 0; i < networks.size(); ++i) {
    const double x = kMargin + 200.0 * static_cast<double>(i % 4);
    const double y = kMargin + 30 + 18.0 * static_cast<double>(i / 4);
    s += "<line x1=\"" + num(x) + "\" y1=\"" + num(y) + "\" x2=\"" + num(x + 22) + "\" y2=\"" +
         num(y) + "\" " + style(i) + " stroke-width=\"2\"/>\n";
    s += "<text x=\"" + num(x + 28) + "\" y=\"" + num(y + 4) + "\" font-size=\"11\">" +
         escaped(networks[i].name) + "</text>\n";
  }
  for (std::size_t p = 0; p < orbits.size(); ++p) {
    const double x = kMargin + kPanelW * static_cast<double>(static_cast<int>(p) % columns);
    const double y = grid_top + kPanelH * static_cast<double>(static_cast<int>(p) / columns);
    s += panel(networks, orbits[p], x, y);
  }

  s += "<text x=\"" + num(kMargin) + "\" y=\"" + num(maps_top + 4) +
       "\" font-size=\"13\" font-weight=\"bold\">Graphlet correlation matrices (Spearman, " +
       std::to_string(m) + " orbits)</text>\n";
  for (std::size_t i = 0; i < networks.size(); ++i) {
    const double x0 = kMargin + map_w * static_cast<double>(static_cast<int>(i) % maps_per_row);
    const double y0 =
        maps_top + 20 + map_h * static_cast<double>(static_cast<int>(i) / maps_per_row);
    const double left = x0 + map_label, top = y0 + 18 + map_label;
    s += "<text x=\"" + num(left) + "\" y=\"" + num(y0 + 12) + "\" font-size=\"11\">" +
         escaped(networks[i].name) + "</text>\n";
    const double font = m <= 15 ? 8 : 5;
    for (int a = 0; a < m; ++a) {
      if (m > 15 && a % 4 != 0) continue;  // every fourth label on the large matrices
      const std::string label = std::to_string(gcm_orbits[static_cast<std::size_t>(a)]);
      s += "<text x=\"" + num(left + (a + 0.5) * cell) + "\" y=\"" + num(top - 4) +
           "\" text-anchor=\"middle\" font-size=\"" + num(font) + "\">" + label + "</text>\n";
      s += "<text x=\"" + num(left - 3) + "\" y=\"" + num(top + (a + 0.5) * cell + font / 3) +
           "\" text-anchor=\"end\" font-size=\"" + num(font) + "\">" + label + "</text>\n";
    }
    for (int a = 0; a < m; ++a)
      for (int b = 0; b < m; ++b)
        s += "<rect x=\"" + num(left + b * cell) + "\" y=\"" + num(top + a * cell) + "\" width=\"" +
             num(cell) + "\" height=\"" + num(cell) + "\" fill=\"" +
             heat(networks[i].gcm[static_cast<std::size_t>(a * m + b)]) + "\"/>\n";
    s += "<rect x=\"" + num(left) + "\" y=\"" + num(top) + "\" width=\"" + num(m * cell) +
         "\" height=\"" + num(m * cell) +
         "\" fill=\"none\" stroke=\"#999\" stroke-width=\"0.6\"/>\n";
  }
  // The colour scale.
  const int first_row = std::min(static_cast<int>(networks.size()), maps_per_row);
  // Placed after the last map of the first row and level with the top of its cells.
  const double bar_x = kMargin + first_row * map_w + 10, bar_top = maps_top + 20 + 18 + map_label;
  const double bar_h = std::max(60.0, m * cell);
  for (int t = 0; t < 20; ++t) {
    // Each of the 20 strips shows the value at its middle, from 0.95 at the top to -0.95 at the
    // bottom. The extra 0.3 of height makes neighbours overlap, which hides seams between them.
    const double r = 1.0 - (t + 0.5) / 10.0;
    s += "<rect x=\"" + num(bar_x) + "\" y=\"" + num(bar_top + bar_h * t / 20) +
         "\" width=\"10\" height=\"" + num(bar_h / 20 + 0.3) + "\" fill=\"" + heat(r) + "\"/>\n";
  }
  const char* ticks[3] = {"1", "0", "-1"};
  for (int t = 0; t < 3; ++t)
    s += "<text x=\"" + num(bar_x + 13) + "\" y=\"" + num(bar_top + bar_h * t / 2 + 3) +
         "\" font-size=\"8\">" + ticks[t] + "</text>\n";
  s += "</svg>\n";
  return s;
}

}  // namespace orbcompare
