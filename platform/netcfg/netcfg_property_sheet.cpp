// Property sheet of a component on one LAN connection.
#include "platform/netcfg/netcfg_property_sheet.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The context handed to the notify object: which adapter the sheet is for.
class CLanConnectionUiInfo : public ComObject<INetLanConnectionUiInfo>
{
public:
    // Holds only the adapter's instance GUID. The notify object reads it through GetDeviceGuid,
    // which refuses a null out pointer with E_POINTER.
    explicit CLanConnectionUiInfo(const GUID &device) : m_device(device) {}
    HRESULT GetDeviceGuid(GUID *guid) override
    {
        if (!guid)
            return E_POINTER;
        *guid = m_device;
        return S_OK;
    }

private:
    GUID m_device;
};

// Turns a string allocated with the COM task allocator into a QString and frees it. A null pointer
// gives an empty string.
QString takeText(LPSTR text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    CoTaskMemFree(text);
    return result;
}

} // namespace

CNetCfgPropertySheet::CNetCfgPropertySheet(CNetCfgHost *host, INetCfgComponent *component,
                                           INetCfgComponent *adapter, QWidget *parent)
    : QDialog(parent), m_host(host), m_component(component), m_adapter(adapter)
{
    // If GetDisplayName fails, name stays null, so the title is just " Properties".
    LPSTR name = nullptr;
    m_component->GetDisplayName(&name);
    setWindowTitle(takeText(name) + tr(" Properties"));
    auto *layout = new QVBoxLayout(this);
    LPSTR adapterName = nullptr;
    m_adapter->GetDisplayName(&adapterName);
    layout->addWidget(new QLabel(tr("Connect using: %1").arg(takeText(adapterName)), this));
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] { ok(); });
    connect(m_buttons, &QDialogButtonBox::rejected, this, [this] { cancel(); });
}

CNetCfgPropertySheet::~CNetCfgPropertySheet()
{
    // Pages belong to the notify object's module; they go before it lets go.
    delete m_tabs;
    m_tabs = nullptr;
    release();
}

// The notify object is told to drop the context only when one was set. Both references are reset
// afterwards, so a second call does nothing more.
void CNetCfgPropertySheet::release()
{
    if (m_ui && m_context)
        m_ui->SetContext(nullptr);
    m_context.reset();
    m_ui.reset();
}

// The steps run in a fixed order: QueryPropertyUi with the context, then SetContext, then
// MergePropPages. Any QueryPropertyUi result other than S_OK (S_FALSE included) is returned as is,
// with the context dropped while m_ui stays set.
HRESULT CNetCfgPropertySheet::openPages()
{
    ComPtr<IUnknown> notify = m_host->notifyObject(m_component.get());
    // A component without a notify object, or one lacking INetCfgComponentPropertyUi, counts as
    // offering no property UI.
    if (!notify || FAILED(notify.as(&m_ui)))
        return S_FALSE;
    GUID device{};
    HRESULT hr = m_adapter->GetInstanceGuid(&device);
    if (FAILED(hr))
        return hr;
    m_context = ComPtr<IUnknown>::attach(static_cast<INetLanConnectionUiInfo *>(new CLanConnectionUiInfo(device)));
    hr = m_ui->QueryPropertyUi(m_context.get());
    if (hr != S_OK) {
        m_context.reset();
        return hr;
    }
    hr = m_ui->SetContext(m_context.get());
    if (FAILED(hr)) {
        release();
        return hr;
    }
    DWORD defaultPages = 0;
    BYTE *pages = nullptr;
    UINT count = 0;
    hr = m_ui->MergePropPages(&defaultPages, &pages, &count, this, nullptr);
    if (FAILED(hr)) {
        release();
        return hr;
    }
    // The merged array is read as page widgets and null entries are skipped. The array itself is
    // freed below, while the pages are reparented to the tab widget.
    auto *handles = reinterpret_cast<HPROPSHEETPAGE *>(pages);
    for (UINT i = 0; i < count; ++i) {
        QWidget *page = handles[i];
        if (!page)
            continue;
        m_tabs->addTab(page, page->windowTitle());
        // Only pages that declare changed() are connected, so m_changed can only be set by such
        // pages.
        if (page->metaObject()->indexOfSignal("changed()") >= 0)
            connect(page, SIGNAL(changed()), this, SLOT(pageChanged()));
    }
    CoTaskMemFree(pages);
    // S_FALSE also when the merge succeeded but gave zero pages or only null ones.
    return m_tabs->count() > 0 ? S_OK : S_FALSE;
}

// Set by any page's changed(); nothing here clears it again.
void CNetCfgPropertySheet::pageChanged()
{
    m_changed = true;
}

HRESULT CNetCfgPropertySheet::ok()
{
    if (!m_ui)
        return E_UNEXPECTED;
    // Any result other than S_OK keeps the sheet open; S_FALSE is stored as E_ABORT, so lastResult
    // then always reports a failure.
    HRESULT hr = m_ui->ValidateProperties(this);
    if (hr != S_OK) {
        m_lastResult = FAILED(hr) ? hr : E_ABORT;
        return m_lastResult; // the sheet stays open for the user to correct it
    }
    hr = m_ui->ApplyProperties();
    m_lastResult = hr;
    // The message shows hr as eight zero-padded hex digits, e.g. E_FAIL as 0x80004005.
    if (FAILED(hr)) {
        // Not modal to the caller: the sheet stays open for another try.
        auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                    tr("The settings could not be saved (error 0x%1).")
                                        .arg(quint32(hr), 8, 16, QLatin1Char('0')),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return hr;
    }
    accept();
    return hr;
}

// CancelProperties is called only if openPages obtained the UI interface; reject closes the sheet
// either way.
void CNetCfgPropertySheet::cancel()
{
    if (m_ui)
        m_ui->CancelProperties();
    reject();
}
