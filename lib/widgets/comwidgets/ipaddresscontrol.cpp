/*
 * Decides whether text is an acceptable dotted IPv4 address. It first checks the form: four parts
 * of one to three decimal digits, none above 255. It then takes CIpAddress's numeric value and
 * admits the special addresses only through their flags, and for a mask it also requires the set
 * bits to be contiguous.
 */
#include "lib/widgets/comwidgets/ipaddresscontrol.h"

#include "lib/netcfg/ipaddress.h"

#include <QRegularExpression>

CIpAddressControl::CIpAddressControl(QWidget *parent, const char *name) : QLineEdit(parent)
{
    if (name)
        setObjectName(QLatin1String(name));
}

bool CIpAddressControl::validate(bool mask, bool allowEmpty, bool allowBroadcast, bool allowMulticast,
                                 bool allowZero) const
{
    return validate(text(), mask, allowEmpty, allowBroadcast, allowMulticast, allowZero);
}

bool CIpAddressControl::validate(const QString &text, bool mask, bool allowEmpty, bool allowBroadcast,
                                 bool allowMulticast, bool allowZero)
{
    if (text.isEmpty())
        return allowEmpty;
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    static const QRegularExpression kNotDigit(QStringLiteral("[^\\d]"));
    for (const QString &part : parts) {
        // An empty part is no number: "10..0.1" is not an address.
        if (part.isEmpty() || part.size() > 3 || part.contains(kNotDigit) || part.toInt() > 255)
            return false;
    }
    const quint32 value = CIpAddress(text).value();
    if (value == 0)
        return allowZero;
    if (value == 0xffffffffu)
        return allowBroadcast;
    if (!mask && value >= 0xe0000000u)
        return allowMulticast;
    if (mask) {
        const quint32 inverted = ~value;
        return (inverted & (inverted + 1)) == 0; // ones then zeros
    }
    return true;
}
