#include "kubalto/ui/time_stamp.h"

namespace kubalto::ui {

QString TimeStampText(const QDateTime& moment) {
  const QDate date = moment.date();
  const QTime time = moment.time();
  return QString::asprintf("%02d-%02d-%04d    %02d:%02d:%02d", date.month(), date.day(),
                           date.year(), time.hour(), time.minute(), time.second());
}

// Date and time come from one reading of the clock, so a stamp taken at
// midnight cannot pair the old date with the new time.
QString CurrentTimeStamp() { return TimeStampText(QDateTime::currentDateTime()); }

}  // namespace kubalto::ui
