#include "fonts.h"

#include <QStringList>

namespace kubalto::ui {
namespace {

// Liberation Sans has Arial's metrics, the closest free match to the two
// Windows faces; DejaVu Sans is on every Debian desktop as a fallback.
const QStringList kSubstitutes{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};

QFont Face(const char* family, qreal points, bool bold) {
  PinFontSubstitutes();
  QFont font(QString::fromLatin1(family));
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

}  // namespace

void PinFontSubstitutes() {
  for (const char* family : {"MS Sans Serif", "System"}) {
    const QString name = QString::fromLatin1(family);
    if (QFont::substitutes(name) != kSubstitutes) {
      QFont::removeSubstitutions(name);
      QFont::insertSubstitutions(name, kSubstitutes);
    }
  }
}

QFont ResultCellFont() { return Face("MS Sans Serif", 9.75, true); }
QFont WorkingDisplayFont() { return Face("MS Sans Serif", 9.75, false); }
QFont BigButtonFont() { return Face("System", 9.75, true); }
QFont WindowFont() { return Face("MS Sans Serif", 8.25, false); }

}  // namespace kubalto::ui
