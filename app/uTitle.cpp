// The splash window and its pictures, drawn with QPainter: five title
// scenes of the payment desk and the program's logo.
#include "app/uTitle.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <chrono>
#include <random>
#include <thread>

// Paints the start-up pictures in code and shows them in a fixed-size window with a load gauge.
// The constructor renders the five scenes and the logo once, puts them into lowered panels and
// sets the starting opacity. A show event then makes one scene label visible at random, and
// ShowProgress moves gauge and opacity together, pacing itself with sleeps. The scene functions
// share one pattern: Background first, shapes over it, Caption last. Their coordinates are fixed
// for the 512 x 384 picture, so a new picture size means redoing them.
TfTitle* fTitle = nullptr;

namespace {

// A panel is a picture plus a 1-pixel frame and a 4-pixel margin on each side: 512 + 2 * 5 = 522.
// The heights add the same 10 pixels, 394 for a picture of 384 and 94 for the logo of 84.
constexpr int kWidth = 522;
constexpr int kPictureW = 512;
constexpr int kPictureH = 384;

// The panel belongs to parent and comes with an empty vertical layout; callers add their content
// through panel->layout().
QFrame* LoweredPanel(QWidget* parent, const char* name, int height) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(1);
  panel->setFixedSize(kWidth, height);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(0);
  return panel;
}

// A payment order form seen slightly from above: the scene's common prop.
void DrawOrderSheet(QPainter& p, const QRectF& r, const QColor& ink) {
  // The save and restore pair keeps the pen, brush and font set here from leaking into the scene
  // that goes on drawing.
  p.save();
  p.setPen(QPen(QColor(0, 0, 0, 60), 1));
  p.setBrush(QColor(0, 0, 0, 40));
  // The shadow goes down first, shifted by 6 pixels, so that the sheet covers all of it but a
  // strip at the right and bottom.
  p.drawRect(r.translated(6, 6));
  p.setBrush(QColor(252, 252, 248));
  p.setPen(QPen(QColor(120, 120, 120), 1));
  p.drawRect(r);
  p.setPen(QPen(ink, 1));
  const qreal x = r.left() + 12;
  const qreal w = r.width() - 24;
  QFont f(QStringLiteral("Liberation Sans"));
  // The heading scales with the sheet: a height of 270 gives 15 pixels, and 250 gives 13 because
  // the cast drops the fraction.
  f.setPixelSize(static_cast<int>(r.height() / 18));
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRectF(x, r.top() + 8, w, r.height() / 12), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("ПЛАТЕЖНОЕ ПОРУЧЕНИЕ №"));
  p.setPen(QPen(QColor(150, 150, 150), 1));
  for (int i = 0; i < 9; ++i) {
    // Nine rules run from 22 % of the height down to 0.22 + 0.085 * 8 = 90 %; every third one
    // stops at 60 % of the width.
    const qreal y = r.top() + r.height() * (0.22 + 0.085 * i);
    p.drawLine(QPointF(x, y), QPointF(x + w * (i % 3 == 2 ? 0.6 : 1.0), y));
  }
  p.setPen(QPen(QColor(150, 150, 150), 1));
  p.drawRect(QRectF(x + w * 0.62, r.top() + r.height() * 0.72, w * 0.38, r.height() * 0.1));
  p.restore();
}

void Background(QPainter& p, const QColor& top, const QColor& bottom) {
  // A pixmap created with only a size has undefined content, so this fill must cover the full
  // picture before anything else is drawn.
  QLinearGradient g(0, 0, 0, kPictureH);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.fillRect(QRect(0, 0, kPictureW, kPictureH), g);
}

void Caption(QPainter& p, const QString& text, const QColor& color) {
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPixelSize(26);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(0, 0, 0, 90));
  // The dark copy lies 2 pixels right of and below the coloured one and must be drawn before it to
  // look like a shadow.
  p.drawText(QRect(22, 322, 480, 44), Qt::AlignLeft | Qt::AlignVCenter, text);
  p.setPen(color);
  p.drawText(QRect(20, 320, 480, 44), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void SceneDesk(QPainter& p) {
  Background(p, QColor(38, 70, 120), QColor(120, 160, 210));
  DrawOrderSheet(p, QRectF(60, 40, 250, 270), QColor(20, 40, 90));
  DrawOrderSheet(p, QRectF(200, 70, 250, 250), QColor(20, 40, 90));
  Caption(p, QStringLiteral("Платежные поручения"), Qt::white);
}

void SceneCoins(QPainter& p) {
  Background(p, QColor(250, 236, 200), QColor(214, 170, 90));
  for (int i = 0; i < 7; ++i) {
    // Four stacks stand in the lower row and three in the upper, with odd ones raised by 20. Stack
    // 5, for example, gets cx = 110 + 95 = 205 and cy = 230 - 90 - 20 = 120.
    const qreal cx = 110 + (i % 4) * 95;
    const qreal cy = 230 - (i / 4) * 90 - (i % 2) * 20;
    for (int k = 0; k < 4; ++k) {
      // The gradient centre climbs 9 pixels with each coin, so the highlight sits at the same spot
      // on every coin. Drawing from the bottom up lets the upper coin cover the lower one.
      QRadialGradient g(cx - 10, cy - 10 - k * 9, 50);
      g.setColorAt(0, QColor(255, 235, 150));
      g.setColorAt(1, QColor(190, 140, 40));
      p.setBrush(g);
      p.setPen(QPen(QColor(150, 100, 20), 1.5));
      p.drawEllipse(QPointF(cx, cy - k * 9), 40, 16);
    }
  }
  p.setPen(QColor(120, 80, 10));
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPixelSize(60);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(380, 40, 120, 80), Qt::AlignCenter, QStringLiteral("₽"));
  Caption(p, QStringLiteral("Расчеты в рублях"), QColor(90, 50, 0));
}

void SceneBank(QPainter& p) {
  Background(p, QColor(200, 220, 240), QColor(240, 244, 250));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(230, 226, 214));
  QPainterPath roof;
  roof.moveTo(96, 120);
  roof.lineTo(256, 44);
  roof.lineTo(416, 120);
  roof.closeSubpath();
  p.drawPath(roof);
  p.setBrush(QColor(214, 208, 192));
  p.drawRect(QRectF(96, 120, 320, 18));
  for (int i = 0; i < 6; ++i) {
    // Gradient coordinates are those of the picture, not of the shape, so each column needs a
    // gradient shifted by its own 56 pixels.
    QLinearGradient g(116 + i * 56, 0, 140 + i * 56, 0);
    g.setColorAt(0, QColor(246, 244, 236));
    g.setColorAt(1, QColor(196, 190, 174));
    p.setBrush(g);
    p.drawRect(QRectF(114 + i * 56, 142, 24, 140));
  }
  p.setBrush(QColor(200, 194, 176));
  p.drawRect(QRectF(80, 282, 352, 16));
  p.drawRect(QRectF(66, 298, 380, 14));
  Caption(p, QStringLiteral("Банк-клиент"), QColor(30, 50, 90));
}

void SceneChart(QPainter& p) {
  Background(p, QColor(24, 44, 40), QColor(40, 96, 80));
  p.setPen(QPen(QColor(255, 255, 255, 40), 1));
  for (int i = 1; i < 8; ++i) p.drawLine(40, i * 40, 472, i * 40);
  const int bars[] = {90, 130, 110, 170, 150, 210, 240};
  for (int i = 0; i < 7; ++i) {
    QLinearGradient g(0, 300 - bars[i], 0, 300);
    g.setColorAt(0, QColor(140, 230, 170));
    g.setColorAt(1, QColor(40, 150, 90));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    // Bars stand on y = 300 and grow upwards, so the top is 300 minus the value: 90 starts at 210
    // and 240 at 60.
    p.drawRect(QRectF(60 + i * 58, 300 - bars[i], 38, bars[i]));
  }
  p.setPen(QPen(QColor(255, 220, 120), 3));
  QPainterPath line;
  for (int i = 0; i < 7; ++i) {
    // The point is at the middle of its bar (60 + 38 / 2 = 79) and 20 pixels above the top.
    const QPointF pt(79 + i * 58, 280 - bars[i]);
    if (i == 0) {
      line.moveTo(pt);
    } else {
      line.lineTo(pt);
    }
  }
  // drawPath also fills with the current brush; without this the area under the line would take
  // the last bar's gradient.
  p.setBrush(Qt::NoBrush);
  p.drawPath(line);
  Caption(p, QStringLiteral("Реестр платежей"), QColor(230, 250, 235));
}

void SceneStamp(QPainter& p) {
  Background(p, QColor(236, 232, 246), QColor(180, 170, 214));
  DrawOrderSheet(p, QRectF(110, 30, 290, 280), QColor(60, 30, 110));
  p.setPen(QPen(QColor(40, 70, 170, 200), 5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(330, 230), 62, 62);
  p.setPen(QPen(QColor(40, 70, 170, 200), 2));
  p.drawEllipse(QPointF(330, 230), 48, 48);
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPixelSize(13);
  f.setBold(true);
  p.setFont(f);
  // The text box is centred on the stamp's middle: 282 + 48 = 330 and 212 + 18 = 230.
  p.drawText(QRectF(282, 212, 96, 36), Qt::AlignCenter, QStringLiteral("ИСПОЛНЕНО"));
  Caption(p, QStringLiteral("Форма 0401060"), QColor(50, 20, 100));
}

}  // namespace

QPixmap TitlePicture(int n) {
  QPixmap pm(kPictureW, kPictureH);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  switch (n) {
    case 0:
      SceneDesk(p);
      break;
    case 1:
      SceneCoins(p);
      break;
    case 2:
      SceneBank(p);
      break;
    case 3:
      SceneChart(p);
      break;
    // Picture 4 lands here, and so does any number outside 0..3, so a picture is always drawn.
    default:
      SceneStamp(p);
      break;
  }
  return pm;
}

QPixmap LogoPicture() {
  QPixmap pm(512, 84);
  pm.fill(Qt::white);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The mark: a rouble order sheet folded over a blue disc.
  QLinearGradient g(12, 10, 76, 74);
  g.setColorAt(0, QColor(40, 90, 180));
  g.setColorAt(1, QColor(20, 50, 110));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(QRectF(12, 10, 64, 64));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(30, 24, 28, 36));
  p.setPen(QPen(QColor(40, 90, 180), 2));
  for (int i = 0; i < 4; ++i) p.drawLine(QPointF(35, 32 + i * 7), QPointF(53, 32 + i * 7));
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPixelSize(44);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(20, 50, 110));
  p.drawText(QRect(92, 4, 200, 54), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ORVEX"));
  f.setPixelSize(15);
  f.setBold(false);
  // The painter keeps its own copy of the font, so changes to f count only after another setFont.
  p.setFont(f);
  p.setPen(QColor(90, 90, 90));
  p.drawText(QRect(94, 54, 410, 24), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Платежные поручения и платежные ордера"));
  return pm;
}

TfTitle::TfTitle(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("fTitle"));
  setFixedSize(kWidth, 521);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  QFrame* plTitleImage = LoweredPanel(this, "plTitleImage", 394);
  for (int i = 0; i < 5; ++i) {
    auto* image = new QLabel(plTitleImage);
    image->setObjectName(QStringLiteral("imTitleImage_%1").arg(i + 1));
    image->setFixedSize(kPictureW, kPictureH);
    image->setPixmap(TitlePicture(i));
    image->setScaledContents(i == 0);
    // The five labels share one layout, which gives no room to hidden widgets; the one made
    // visible later gets the whole panel.
    image->hide();
    plTitleImage->layout()->addWidget(image);
    imTitleImage[static_cast<std::size_t>(i)] = image;
  }
  layout->addWidget(plTitleImage);

  QFrame* plLogo = LoweredPanel(this, "plLogo", 94);
  auto* background = new QWidget(plLogo);
  background->setObjectName(QStringLiteral("plLogoBackGround"));
  background->setAutoFillBackground(true);
  QPalette white = background->palette();
  white.setColor(QPalette::Window, Qt::white);
  background->setPalette(white);
  auto* logoLayout = new QVBoxLayout(background);
  logoLayout->setContentsMargins(0, 0, 0, 0);
  imLogo = new QLabel(background);
  imLogo->setObjectName(QStringLiteral("imLogo"));
  imLogo->setFixedSize(512, 84);
  imLogo->setPixmap(LogoPicture());
  logoLayout->addWidget(imLogo, 0, Qt::AlignCenter);
  plLogo->layout()->addWidget(background);
  layout->addWidget(plLogo);

  QFrame* plProgress = LoweredPanel(this, "plProgress", 33);
  ggApplicationLoad = new QProgressBar(plProgress);
  ggApplicationLoad->setObjectName(QStringLiteral("ggApplicationLoad"));
  ggApplicationLoad->setRange(0, 100);
  ggApplicationLoad->setValue(0);
  ggApplicationLoad->setTextVisible(true);
  plProgress->layout()->addWidget(ggApplicationLoad);
  layout->addWidget(plProgress);

  SetOpacity(127);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centres on the area left free by task bars and the like; with no primary screen the position
    // is left to the system.
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TfTitle::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The choice is made on each show event, so a window shown again may change its picture.
  FormShow();
}

void TfTitle::FormShow() {
  std::mt19937 generator(
      static_cast<std::mt19937::result_type>(std::chrono::system_clock::now().time_since_epoch().count()));
  // Both bounds are inclusive, matching indexes 0..4 of imTitleImage.
  shown_ = std::uniform_int_distribution<int>(0, 4)(generator);
  for (int i = 0; i < 5; ++i) imTitleImage[static_cast<std::size_t>(i)]->setVisible(i == shown_);
}

void TfTitle::SetOpacity(int value) {
  // The constructor passes 127, which opacity_ already holds; the second test lets that first call
  // through while the window is still fully opaque.
  const bool changed = value != opacity_ || windowOpacity() >= 1.0;
  opacity_ = value;
  // Platforms without window opacity (offscreen) only keep the value.
  if (changed && QGuiApplication::platformName() != QLatin1String("offscreen"))
    setWindowOpacity(value / 255.0);
}

void TfTitle::ShowProgress() {
  double opacity = 127.0;
  for (int step = 1; step <= 100; ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ggApplicationLoad->setValue(step);
    // No events are processed in this loop, so an ordinary update() would stay queued; repaint()
    // draws the gauge at once.
    if (isVisible()) ggApplicationLoad->repaint();
    // The sum is kept as a double so that fractions add up: 129.56 after step 1, 191 after step
    // 25, about 255 after step 50. Rounding may leave it just under 255 and allow one more step,
    // which the min below cuts off.
    if (opacity < 255) opacity += 128.0 / 50.0;
    SetOpacity(std::min(255, static_cast<int>(opacity)));
  }
}
