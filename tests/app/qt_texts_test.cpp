// Qt's own texts after start-up: the standard boxes of the dialog service
// (Yes/No confirmation, information, error, input box) and a line edit's
// context menu read in Russian, as the program's own texts do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "app/Startup.h"
#include "platform/widgets/DialogService.h"
#include "tests/app/app_fixture.h"

namespace orvex::test {
namespace {

// A button's caption without its mnemonic mark.
QString Caption(const QAbstractButton* button) {
  return button->text().remove(QLatin1Char('&'));
}

class QtTexts : public AppTest {
 protected:
  // The standard service, showing real boxes.
  void SetUp() override {
    AppTest::SetUp();
    dialogs.reset();
  }

  // Reads the captions of the modal box about to be shown, then presses the
  // button the box answers to (Escape: No or OK).
  void ReadNextBox() {
    QTimer::singleShot(0, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      captions.clear();
      for (const QPushButton* b : modal->findChildren<QPushButton*>()) captions << Caption(b);
      captions.sort();
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(modal, &escape);
    });
  }

  QStringList captions;
};

TEST_F(QtTexts, StandardBoxesAndMenusAreRussian) {
  ASSERT_TRUE(InstallQtTranslations()) << "qtbase_ru in Qt's translations folder";

  ReadNextBox();
  EXPECT_FALSE(Dialogs().Confirm(QStringLiteral(" Удалить запись ?"), QString()));
  EXPECT_EQ(captions, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));

  ReadNextBox();
  ShowMessage(QStringLiteral("Готово"));
  EXPECT_EQ(captions, QStringList{QStringLiteral("OK")});

  ReadNextBox();
  Dialogs().Error(QStringLiteral("Record is locked by another user"));
  EXPECT_EQ(captions, QStringList{QStringLiteral("OK")});

  ReadNextBox();
  EXPECT_EQ(InputBox(QStringLiteral("Ввод"), QStringLiteral("Число:"), QStringLiteral("7")), "7");
  EXPECT_EQ(captions, (QStringList{QStringLiteral("OK"), QStringLiteral("Отмена")}));

  QLineEdit edit;
  const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList items;
  for (const QAction* a : menu->actions()) {
    if (!a->isSeparator()) items << a->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
  }
  EXPECT_TRUE(items.contains(QStringLiteral("Копировать"))) << items.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(items.contains(QStringLiteral("Вставить"))) << items.join(QLatin1Char('|')).toStdString();
}

}  // namespace
}  // namespace orvex::test
