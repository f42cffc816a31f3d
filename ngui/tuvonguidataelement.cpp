#include "ngui/tuvonguidataelement.h"

#include "ngui/tuvonguidefs.h"
#include "ngui/tuvonguirepository.h"

CTuvoNguiDataElement::CTuvoNguiDataElement(const QString &rsName, const QString &rsValue,
                                           CTuvoNguiRepository *pOwner)
    : m_sName(TuvoNgui::ownedText(rsName)), m_sValue(TuvoNgui::ownedText(rsValue)), m_pOwner(pOwner)
{
    setObjectName(rsName);
}

CTuvoNguiDataElement::~CTuvoNguiDataElement() = default;

QString CTuvoNguiDataElement::getValue() const
{
    return m_sValue;
}

QString CTuvoNguiDataElement::getName() const
{
    return m_sName;
}

int CTuvoNguiDataElement::addRef()
{
    return ++m_iRefCount;
}

int CTuvoNguiDataElement::release()
{
    const int iLeft = --m_iRefCount;
    if (iLeft > 0)
        return iLeft;
    // Named in full, so that a local name that begins with the prefix again
    // ("Gui.X" in "Gui.") is not taken for another element ("X").
    if (m_pOwner)
        m_pOwner->removeElement(m_pOwner->prefix() + m_sName); // takes it out of the list and deletes it
    else
        deleteLater(); // its repository is gone; it may be inside its own signal
    return 0;
}

int CTuvoNguiDataElement::refCount() const
{
    return m_iRefCount;
}

bool CTuvoNguiDataElement::hasValue() const
{
    return true;
}

void CTuvoNguiDataElement::setValue(const QString &rsValue)
{
    m_sValue = TuvoNgui::ownedText(rsValue);
    const QString sValue = m_sValue; // a slot may change it meanwhile
    emit value(sValue);
}

void CTuvoNguiDataElement::updateValue(const QString &)
{
}

void CTuvoNguiDataElementPolling::setValue(const QString &rsValue)
{
    if (m_pOwner)
        m_pOwner->setValue(m_sName, rsValue);
}

void CTuvoNguiDataElementPolling::updateValue(const QString &rsValue)
{
    m_bPolled = true;
    if (rsValue != m_sValue)
        CTuvoNguiDataElement::setValue(rsValue);
}
