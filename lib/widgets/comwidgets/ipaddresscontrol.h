#pragma once
// CIpAddressControl: a line edit for a dotted IPv4 address that tells
// whether its text is an acceptable address.
#include <QLineEdit>

class CIpAddressControl : public QLineEdit
{
    Q_OBJECT
public:
    explicit CIpAddressControl(QWidget *parent = nullptr, const char *name = nullptr);

    // Four dot-separated parts of decimal digits, each 0 to 255 (an empty
    // part is invalid). Empty text, 255.255.255.255, 224.0.0.0 and above,
    // and 0.0.0.0 are valid only where allowed. With mask set the address
    // must also be a contiguous network mask.
    bool validate(bool mask = false, bool allowEmpty = false, bool allowBroadcast = false,
                  bool allowMulticast = false, bool allowZero = false) const;
    static bool validate(const QString &text, bool mask, bool allowEmpty, bool allowBroadcast, bool allowMulticast,
                         bool allowZero);
};
