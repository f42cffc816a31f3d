/*
 * Wraps one WMI connection and reads a single property as text. Init connects once and records the
 * outcome. GetProperty reconnects lazily after Release, and returns empty whenever there is no
 * connection.
 */
#include "TuvoDc/TuvoDcHostWintel/tuvodcwmifacade.h"

#include "TuvoDc/TuvoDcFramework/tuvodcdefs.h"
#include "platform/wmi/wmi.h"

const QString CTuvoDcWMIFacade::s_sNamespace = QStringLiteral("ROOT\\CIMV2");

CTuvoDcWMIFacade::CTuvoDcWMIFacade() { Init(); }

CTuvoDcWMIFacade::~CTuvoDcWMIFacade()
{
    if (m_bInitialized)
        Release();
}

void CTuvoDcWMIFacade::Init()
{
    TUVODC_ASSERT(!m_bInitialized);
    std::shared_ptr<WmiBackend> pServices = WmiCurrentBackend();
    if (pServices && pServices->Connect()) {
        m_pIWbemServices = pServices;
        m_bConnected = true;
    }
    // Set even when the service is unreachable: no later call retries.
    m_bInitialized = true;
}

void CTuvoDcWMIFacade::Release()
{
    TUVODC_ASSERT(m_bInitialized);
    if (m_bConnected) {
        m_pIWbemServices.reset();
        m_bConnected = false;
    }
    m_bInitialized = false;
}

QString CTuvoDcWMIFacade::GetProperty(const QString &rsClassName, const QString &rsPropertyName)
{
    TUVODC_ASSERT(!rsClassName.isEmpty());
    TUVODC_ASSERT(!rsPropertyName.isEmpty());
    if (!m_bInitialized)
        Init();
    if (!m_bConnected)
        return QString();
    TUVODC_ASSERT(0 != m_pIWbemServices);
    if (!m_pIWbemServices)
        return QString();
    QString sResult;
    // Every instance is visited, and each string or uint32 value overwrites the result, so the
    // last such instance decides. For example, "A" then "B\t" gives empty, and "A" then 7 gives
    // "7".
    for (const WMI_VALUE &rValue : m_pIWbemServices->GetInstanceValues(rsClassName, rsPropertyName)) {
        if (rValue.Type == CIM_STRING) {
            sResult = rValue.Text;
            // A string containing any character outside printable ASCII (0x20..0x7E) is rejected
            // as a whole.
            for (const QChar c : rValue.Text) {
                if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
                    sResult.clear();
                    break;
                }
            }
        } else if (rValue.Type == CIM_UINT32) {
            sResult = QString::number(rValue.Number);
        }
    }
    return sResult;
}
