// Draws the configuration windows' pictures at build time: one flag per
// interface language (<code>.png) and the window icon (hola.ico), written
// into the folder given as the only argument.
//
// The flags are simple drawings of our own, recognisable at button size;
// nothing is taken from elsewhere. Exits non-zero when a picture cannot be
// written (the ICO writer is Qt's own image plugin).
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 36;
constexpr int kHeight = 24;

using Draw = std::function<void(QPainter&, double w, double h)>;

void stripes_across(QPainter& p, double w, double h, const std::vector<std::pair<QColor, double>>& bands) {
  double total = 0;
  for (const auto& b : bands) total += b.second;
  double y = 0;
  for (const auto& [colour, share] : bands) {
    double height = h * share / total;
    p.fillRect(QRectF(0, y, w, height), colour);
    y += height;
  }
}

void stripes_down(QPainter& p, double w, double h, const std::vector<QColor>& bands) {
  double width = w / bands.size();
  for (std::size_t i = 0; i < bands.size(); ++i) p.fillRect(QRectF(i * width, 0, width, h), bands[i]);
}

// A band of the given width along the line from a to b.
void band(QPainter& p, QPointF a, QPointF b, double width, const QColor& colour) {
  QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap);
  p.setPen(pen);
  p.drawLine(a, b);
  p.setPen(Qt::NoPen);
}

const QColor kRedSpain("#c60b1e"), kYellowSpain("#ffc400");

const std::vector<std::pair<const char*, Draw>>& flags() {
  static const std::vector<std::pair<const char*, Draw>> list = {
      {"es", [](QPainter& p, double w, double h) {
         stripes_across(p, w, h, {{kRedSpain, 1}, {kYellowSpain, 2}, {kRedSpain, 1}});
       }},
      {"ca", [](QPainter& p, double w, double h) {  // four red bars on gold
         std::vector<std::pair<QColor, double>> bars;
         for (int i = 0; i < 9; ++i) bars.push_back({i % 2 ? QColor("#da121a") : QColor("#fcdd09"), 1});
         stripes_across(p, w, h, bars);
       }},
      {"gl", [](QPainter& p, double w, double h) {  // white, a blue band from top left to bottom right
         p.fillRect(QRectF(0, 0, w, h), Qt::white);
         band(p, QPointF(0, 0), QPointF(w, h), h * 0.28, QColor("#0099cc"));
       }},
      {"eu", [](QPainter& p, double w, double h) {  // red, green saltire, white cross
         p.fillRect(QRectF(0, 0, w, h), QColor("#d52b1e"));
         band(p, QPointF(0, 0), QPointF(w, h), h * 0.16, QColor("#009b48"));
         band(p, QPointF(0, h), QPointF(w, 0), h * 0.16, QColor("#009b48"));
         p.fillRect(QRectF(w / 2 - h * 0.08, 0, h * 0.16, h), Qt::white);
         p.fillRect(QRectF(0, h / 2 - h * 0.08, w, h * 0.16), Qt::white);
       }},
      {"en", [](QPainter& p, double w, double h) {  // the Union flag
         const QColor blue("#012169"), red("#c8102e");
         p.fillRect(QRectF(0, 0, w, h), blue);
         band(p, QPointF(0, 0), QPointF(w, h), h * 0.2, Qt::white);
         band(p, QPointF(0, h), QPointF(w, 0), h * 0.2, Qt::white);
         band(p, QPointF(0, 0), QPointF(w, h), h * 0.07, red);
         band(p, QPointF(0, h), QPointF(w, 0), h * 0.07, red);
         p.fillRect(QRectF(w / 2 - h * 0.17, 0, h * 0.34, h), Qt::white);
         p.fillRect(QRectF(0, h / 2 - h * 0.17, w, h * 0.34), Qt::white);
         p.fillRect(QRectF(w / 2 - h * 0.1, 0, h * 0.2, h), red);
         p.fillRect(QRectF(0, h / 2 - h * 0.1, w, h * 0.2), red);
       }},
      {"fr", [](QPainter& p, double w, double h) {
         stripes_down(p, w, h, {QColor("#0055a4"), Qt::white, QColor("#ef4135")});
       }},
      {"de", [](QPainter& p, double w, double h) {
         stripes_across(p, w, h, {{Qt::black, 1}, {QColor("#dd0000"), 1}, {QColor("#ffce00"), 1}});
       }},
      {"nl", [](QPainter& p, double w, double h) {
         stripes_across(p, w, h, {{QColor("#ae1c28"), 1}, {Qt::white, 1}, {QColor("#21468b"), 1}});
       }},
      {"it", [](QPainter& p, double w, double h) {
         stripes_down(p, w, h, {QColor("#009246"), Qt::white, QColor("#ce2b37")});
       }},
      {"pt", [](QPainter& p, double w, double h) {  // green and red, a gold sphere on the line between
         p.fillRect(QRectF(0, 0, w * 0.4, h), QColor("#006600"));
         p.fillRect(QRectF(w * 0.4, 0, w * 0.6, h), QColor("#ff0000"));
         p.setBrush(QColor("#ffcc00"));
         p.drawEllipse(QPointF(w * 0.4, h / 2), h * 0.27, h * 0.27);
         p.fillRect(QRectF(w * 0.4 - h * 0.13, h / 2 - h * 0.15, h * 0.26, h * 0.3), QColor("#ff0000"));
         p.fillRect(QRectF(w * 0.4 - h * 0.07, h / 2 - h * 0.09, h * 0.14, h * 0.17), Qt::white);
         p.setBrush(Qt::NoBrush);
       }},
      {"no", [](QPainter& p, double w, double h) {  // red, blue Nordic cross edged in white
         p.fillRect(QRectF(0, 0, w, h), QColor("#ba0c2f"));
         const double x = w * 6 / 22, y = h / 2;
         p.fillRect(QRectF(x - h * 0.2, 0, h * 0.4, h), Qt::white);
         p.fillRect(QRectF(0, y - h * 0.2, w, h * 0.4), Qt::white);
         p.fillRect(QRectF(x - h * 0.1, 0, h * 0.2, h), QColor("#00205b"));
         p.fillRect(QRectF(0, y - h * 0.1, w, h * 0.2), QColor("#00205b"));
       }},
  };
  return list;
}

QImage flag(const Draw& draw) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  draw(p, kWidth, kHeight);
  // A thin frame keeps white parts apart from a light window background.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(0, 0, 0, 90));
  p.setBrush(Qt::NoBrush);
  p.drawRect(0, 0, kWidth - 1, kHeight - 1);
  return image;
}

// The window icon: a telephone handset in a round badge.
QImage icon(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 32.0, size / 32.0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#2a6f97"));
  p.drawEllipse(QRectF(1, 1, 30, 30));
  QPainterPath handset;
  handset.moveTo(9, 8);
  handset.cubicTo(7, 14, 11, 21, 18, 24);
  handset.lineTo(22, 21.5);
  handset.lineTo(19, 17.5);
  handset.lineTo(16.5, 19);
  handset.cubicTo(14, 17.5, 13, 15.5, 12.5, 13.5);
  handset.lineTo(15, 12);
  handset.lineTo(13, 7.5);
  handset.closeSubpath();
  p.setBrush(QColor("#f1faee"));
  p.drawPath(handset);
  p.setPen(QPen(QColor("#7fb3e0"), 1.6, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(16, 7, 9, 9), 0, 90 * 16);
  p.drawArc(QRectF(13, 4, 15, 15), 0, 90 * 16);
  return image;
}

bool save(const QImage& image, const QString& path, const char* format) {
  QImageWriter writer(path, format);
  if (writer.write(image)) return true;
  std::fprintf(stderr, "draw_images: cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_images FOLDER\n");
    return 2;
  }
  QCoreApplication app(argc, argv);  // image plugins (ICO) are found through it
  QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(".")) {
    std::fprintf(stderr, "draw_images: cannot make %s\n", argv[1]);
    return 1;
  }
  bool ok = true;
  for (const auto& [code, draw] : flags())
    ok = save(flag(draw), folder.filePath(QString(code) + ".png"), "png") && ok;
  ok = save(icon(32), folder.filePath("hola.ico"), "ico") && ok;
  return ok ? 0 : 1;
}
