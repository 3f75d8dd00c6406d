/*
 * Keeps one separator string for the whole program, which the one-argument FloatToPointStr passes
 * to the two-argument version.
 */
#include "platform/decimal_separator.h"

#include "view/decimal_text.h"

#include <QLocale>
#include <QString>

#include <utility>

namespace moravel {

namespace {

std::string &separatorInUse()
{
    // Asks the system on the first call only.
    static std::string separator = systemDecimalSeparator();
    return separator;
}

} // namespace

std::string systemDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? std::string(".") : point.toStdString();
}

std::string DecimalSeparator::current()
{
    return separatorInUse();
}

void DecimalSeparator::refreshFromSystem()
{
    // This also drops a separator put in by setForTesting.
    separatorInUse() = systemDecimalSeparator();
}

void DecimalSeparator::setForTesting(std::string separator)
{
    separatorInUse() = std::move(separator);
}

std::string FloatToPointStr(double value)
{
    return FloatToPointStr(value, separatorInUse());
}

} // namespace moravel
