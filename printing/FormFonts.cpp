// Registration of the Liberation faces and the Windows family substitutions.
#include "printing/FormFonts.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace orvex {
namespace {

constexpr const char* kFontDir = "/usr/share/fonts/truetype/liberation2/";

const QStringList& FaceFiles() {
  static const QStringList files = {
      "LiberationSans-Regular.ttf",    "LiberationSans-Bold.ttf",       "LiberationSans-Italic.ttf",
      "LiberationSans-BoldItalic.ttf", "LiberationMono-Regular.ttf",    "LiberationMono-Bold.ttf",
      "LiberationMono-Italic.ttf",     "LiberationMono-BoldItalic.ttf",
  };
  return files;
}

bool RegisterFaces() {
  bool all = true;
  for (const QString& name : FaceFiles()) {
    const QString path = QString::fromLatin1(kFontDir) + name;
    // A missing or rejected file only clears the result; the loop goes on so that the remaining
    // faces are still registered.
    if (!QFile::exists(path) || QFontDatabase::addApplicationFont(path) < 0) all = false;
  }
  return all;
}

}  // namespace

bool RegisterFormFonts() {
  // The static registers the files once, and later calls return that first result. The
  // substitutions below are set again on each call.
  static const bool registered = RegisterFaces();
  for (const char* name : {"Arial", "Courier New", "MS Sans Serif"}) {
    const QString family = QString::fromLatin1(name);
    // Clearing first keeps repeated calls from piling up entries and leaves our family as the sole
    // substitute.
    QFont::removeSubstitutions(family);
    QFont::insertSubstitution(family, FormFontFamily(family));
  }
  return registered;
}

QString FormFontFamily(const QString& windowsFamily) {
  // Case does not matter: "courier new" gives Liberation Mono. A family not listed here comes back
  // unchanged.
  if (windowsFamily.compare("Courier New", Qt::CaseInsensitive) == 0) return "Liberation Mono";
  if (windowsFamily.compare("Arial", Qt::CaseInsensitive) == 0 ||
      windowsFamily.compare("MS Sans Serif", Qt::CaseInsensitive) == 0)
    return "Liberation Sans";
  return windowsFamily;
}

}  // namespace orvex
