// The editor as the operator sees it with a real order: every caption of a
// label, button and group is shown whole, the controls keep the colours and
// fonts of the form, and the window renders (ORVEX_SHOTS_DIR: as PNG).
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <cstdlib>

#include "payments/Uporder.h"
#include "platform/widgets/QtText.h"
#include "tests/payments/windows/editor_fixture.h"

namespace orvex::test {
namespace {

void SaveShot(QWidget* window, const char* name) {
  const QImage picture = window->grab().toImage();
  ASSERT_FALSE(picture.isNull());
  if (const char* shots = std::getenv("ORVEX_SHOTS_DIR"); shots != nullptr && *shots != '\0') {
    picture.save(QString::fromLocal8Bit(shots) + "/" + QString::fromLatin1(name) + ".png");
  }
}

// Captions wider than their control are clipped on screen.
void ExpectCaptionsWhole(QWidget* window) {
  for (QLabel* l : window->findChildren<QLabel*>()) {
    if (!l->isVisibleTo(window) || l->text().isEmpty()) continue;
    EXPECT_GE(l->width(), l->fontMetrics().boundingRect(QRect(), 0, l->text()).width()) << FromQ(l->text());
  }
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(window) || b->text().isEmpty()) continue;
    EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 4) << FromQ(b->text());
  }
  for (QGroupBox* g : window->findChildren<QGroupBox*>()) {
    EXPECT_GE(g->width(), g->fontMetrics().horizontalAdvance(g->title()) + 16) << FromQ(g->title());
  }
}

class EditorLook : public EditorTest {};

TEST_F(EditorLook, AnOrderShowsWholeCaptionsAndTheFormsColours) {
  OpenOrder(2);
  SetField("KBBIK", "044525917");  // the recipient's account does not fit this bank
  QApplication::processEvents();
  ExpectCaptionsWhole(fEditPl);
  EXPECT_TRUE(Control<QLabel>("ChkKREDT")->isVisibleTo(fEditPl));
  EXPECT_EQ(Control<QLabel>("ChkKREDT")->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(Control<QLineEdit>("Dinn")->palette().color(QPalette::Text), QColor(0, 0, 255));
  EXPECT_EQ(Control<QLineEdit>("DBBIK")->palette().color(QPalette::Text), QColor(128, 0, 0));
  EXPECT_TRUE(Control<QLineEdit>("KCOUNT")->font().bold());
  EXPECT_TRUE(Control<QLineEdit>("Summa")->font().bold());
  EXPECT_EQ(Control<QLineEdit>("Dinn")->toolTip(), QStringLiteral("ИНН плательщика"));
  // Every field of the order is on the screen in full.
  EXPECT_EQ(Control<QLineEdit>("KBKS")->text(), QStringLiteral("30101810200000000911"));
  for (QLineEdit* e : fEditPl->findChildren<QLineEdit*>()) {
    if (!e->isVisibleTo(fEditPl) || e->text().isEmpty() || e->objectName().isEmpty()) continue;
    EXPECT_GE(e->width(), e->fontMetrics().horizontalAdvance(e->text())) << FromQ(e->objectName());
  }
  SaveShot(fEditPl, "editor-order");

  fEditPl->hide();
  OpenOrder(3);  // a single tax payment: the tax block filled in
  ExpectCaptionsWhole(fEditPl);
  SaveShot(fEditPl, "editor-enp");
}

TEST_F(EditorLook, OrdinanceWindowShowsItsCaptions) {
  OpenOrder(2);
  FPlOrder = new TFPlOrder(fEditPl);
  FPlOrder->SeleOrder();
  FPlOrder->show();
  QApplication::processEvents();
  ExpectCaptionsWhole(FPlOrder);
  EXPECT_EQ(FPlOrder->windowTitle(), QStringLiteral("Дополнительная информация \"Платежный ордер\""));
  SaveShot(FPlOrder, "ordinances");
  FPlOrder->hide();
}

}  // namespace
}  // namespace orvex::test
