// The fonts the windows and the print forms ask for by their Windows names
// ("Arial", "Courier New", "MS Sans Serif") are drawn with the metric-compatible
// Liberation faces shipped by Debian's fonts-liberation2. They are registered
// from their files and substituted explicitly, so text geometry is the same on
// every machine whatever else fontconfig would pick.
#pragma once

#include <QString>

namespace orvex {

// Registers the Liberation Sans and Liberation Mono files (every style) with
// the application's font database and maps the Windows names to them. Safe to
// call more than once; needs a QGuiApplication. Returns false when a face file
// is missing (the text is then drawn with what the system offers).
bool RegisterFormFonts();

// The family to ask for in place of a Windows family name: "Liberation Sans"
// for Arial and MS Sans Serif, "Liberation Mono" for Courier New; any other
// name is returned as it is.
QString FormFontFamily(const QString& windowsFamily);

}  // namespace orvex
