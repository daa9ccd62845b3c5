// The time stamps of a run: "mm-dd-yyyy    hh:mm:ss" on the 24-hour clock,
// built from the numbers themselves so that no regional setting can change it.
#pragma once

#include <QDateTime>
#include <QString>

namespace kubalto::ui {

QString TimeStampText(const QDateTime& moment);
QString CurrentTimeStamp();  // from the system clock, local time

}  // namespace kubalto::ui
