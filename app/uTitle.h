// The splash window fTitle: five title pictures (one shown per start, chosen
// at random), the logo and the load gauge, faded in by ShowProgress.
//
// Geometry (client area 522 x 521, no border, centred):
//   plTitleImage   522 x 394   lowered panel; imTitleImage_1..5, 512 x 384
//   plLogo         522 x 94    lowered panel; plLogoBackGround white, imLogo 512 x 84 centred
//   plProgress     522 x 33    lowered panel; ggApplicationLoad, range 0..100
// The pictures are drawn by this unit (TitlePicture, LogoPicture).
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <array>

class TfTitle : public QWidget {
 public:
  explicit TfTitle(QWidget* parent = nullptr);

  // The fade-in and gauge: 100 steps of 5 ms, opacity from 127 up by 2.56 a
  // step to 255, gauge to 100. Runs on the calling thread; no events.
  void ShowProgress();

  // Which picture FormShow made visible (0..4), -1 before it ran.
  int ShownPicture() const { return shown_; }
  // The opacity value ShowProgress reached, 0..255.
  int OpacityValue() const { return opacity_; }

  QProgressBar* ggApplicationLoad = nullptr;
  std::array<QLabel*, 5> imTitleImage{};
  QLabel* imLogo = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void SetOpacity(int value);

  int shown_ = -1;
  int opacity_ = 127;
};

// Picture n (0..4) of the splash window, 512 x 384.
QPixmap TitlePicture(int n);
// The logo, 512 x 84.
QPixmap LogoPicture();

extern TfTitle* fTitle;
