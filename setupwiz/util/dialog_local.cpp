/*
 * Keeps process-wide tables of dialog forms, keyed by template id or name plus language and
 * guarded by one mutex, and builds CDialogLocal dialogs from them. A lookup walks the chain
 * LocalLookupChain gives for the asked language and the user's default language and returns the
 * first registered form. Build runs a form on the dialog once, marks it built and then calls
 * OnInitDialog; DestroyWindow removes the layout and direct child widgets, so a later Create
 * builds again.
 */
#include "setupwiz/util/dialog_local.h"

#include <QLayout>
#include <map>
#include <mutex>

namespace setupwiz {

namespace {

struct TemplateTables
{
    std::mutex lock;
    std::map<std::pair<UINT, LANGID>, DialogTemplateHandle> byId;
    std::map<std::pair<std::string, LANGID>, DialogTemplateHandle> byName;
};

TemplateTables &templates()
{
    // Created once and never deleted, so the tables remain usable during static destruction.
    static TemplateTables *t = new TemplateTables;
    return *t;
}

template <typename Key>
DialogTemplateHandle Find(const std::map<std::pair<Key, LANGID>, DialogTemplateHandle> &table, const Key &key,
                          LANGID lang)
{
    // The order of the chain decides: the first language with an entry wins.
    for (LANGID candidate : LocalLookupChain(lang, GetUserDefaultLanguage())) {
        const auto found = table.find({key, candidate});
        if (found != table.end())
            return found->second;
    }
    return nullptr;
}

} // namespace

void RegisterDialogTemplate(UINT templateId, LANGID lang, DialogTemplate form)
{
    TemplateTables &t = templates();
    std::lock_guard<std::mutex> guard(t.lock);
    // A shared handle lets a dialog that already found the form keep it after a later registration
    // replaces the entry.
    t.byId[{templateId, lang}] = std::make_shared<const DialogTemplate>(std::move(form));
}

void RegisterDialogTemplate(const std::string &templateName, LANGID lang, DialogTemplate form)
{
    TemplateTables &t = templates();
    std::lock_guard<std::mutex> guard(t.lock);
    t.byName[{templateName, lang}] = std::make_shared<const DialogTemplate>(std::move(form));
}

QString ControlName(int controlId) { return QString::number(controlId); }

// The form is looked up here, so DoModal uses what was registered at construction.
CDialogLocal::CDialogLocal(UINT templateId, QWidget *parent, LANGID lang)
    : QDialog(parent), m_language(lang), m_template(FindLocalResource(templateId, lang))
{
}

CDialogLocal::CDialogLocal(LANGID lang) : m_language(lang) {}

CDialogLocal::~CDialogLocal() = default;

DialogTemplateHandle CDialogLocal::FindLocalResource(UINT templateId, LANGID lang)
{
    TemplateTables &t = templates();
    std::lock_guard<std::mutex> guard(t.lock);
    return Find(t.byId, templateId, lang);
}

DialogTemplateHandle CDialogLocal::FindLocalResource(const std::string &templateName, LANGID lang)
{
    TemplateTables &t = templates();
    std::lock_guard<std::mutex> guard(t.lock);
    return Find(t.byName, templateName, lang);
}

bool CDialogLocal::Create(UINT templateId, QWidget *parent)
{
    // A form found at construction takes precedence over the id passed here.
    return Build(m_template ? m_template : FindLocalResource(templateId, m_language), parent, true);
}

bool CDialogLocal::Create(const std::string &templateName, QWidget *parent)
{
    return Build(m_template ? m_template : FindLocalResource(templateName, m_language), parent, true);
}

bool CDialogLocal::Build(const DialogTemplateHandle &form, QWidget *parent, bool modeless)
{
    // A built dialog is not built again, so OnInitDialog runs once per build.
    if (m_built)
        return true;
    if (!form)
        return false;
    // A modeless dialog with a parent is a child window of it (a wizard page
    // inside its frame).
    if (modeless && parent)
        setParent(parent, Qt::Widget);
    (*form)(*this);
    m_built = true;
    return OnInitDialog();
}

int CDialogLocal::DoModal()
{
    // A dialog made with the language-only constructor holds no form, so DoModal returns -1 unless
    // Create built it first.
    if (!m_built && !Build(m_template, parentWidget(), false))
        return -1;
    return exec();
}

void CDialogLocal::DestroyWindow()
{
    hide();
    delete layout();
    // Only direct children are deleted; their own children go with them as Qt children.
    qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    m_built = false;
}

QWidget *CDialogLocal::GetDlgItem(int controlId) const
{
    // findChild searches all descendants, so controls inside nested widgets are found too.
    return findChild<QWidget *>(ControlName(controlId));
}

} // namespace setupwiz
