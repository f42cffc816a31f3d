#pragma once
// Dialogs whose form is looked up in the wizard's own language.
//
// A dialog template is a form: a function that builds the controls into a
// dialog. Forms are registered by template id (or name) and language and
// found through the lookup chain of localized.h, so a form registered only
// for neutral (1024) serves every language. Controls carry their control id
// as object name ("1010"), which GetDlgItem finds.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "setupwiz/util/localized.h"

namespace setupwiz {

using DialogTemplate = std::function<void(QDialog &dialog)>;
using DialogTemplateHandle = std::shared_ptr<const DialogTemplate>;

// A later registration for the same id and language replaces the earlier.
void RegisterDialogTemplate(UINT templateId, LANGID lang, DialogTemplate form);
void RegisterDialogTemplate(const std::string &templateName, LANGID lang, DialogTemplate form);

// The object name of a control id.
QString ControlName(int controlId);

class CDialogLocal : public QDialog
{
    Q_OBJECT

public:
    // Modal: the template is found now and built by DoModal.
    CDialogLocal(UINT templateId, QWidget *parent, LANGID lang);
    // Modeless: built later by Create.
    explicit CDialogLocal(LANGID lang);
    ~CDialogLocal() override;

    // None when the template exists in no language of the chain (language
    // 0: the user's default language).
    static DialogTemplateHandle FindLocalResource(UINT templateId, LANGID lang);
    static DialogTemplateHandle FindLocalResource(const std::string &templateName, LANGID lang);

    // Builds the dialog from the template it already holds, else from the
    // one found in its language; then OnInitDialog. False when there is no
    // template or OnInitDialog refuses.
    virtual bool Create(UINT templateId, QWidget *parent);
    virtual bool Create(const std::string &templateName, QWidget *parent);

    // Builds (once) and runs the modal dialog; -1 when it cannot be built.
    int DoModal();

    // Takes the controls down again; the next Create builds them anew.
    void DestroyWindow();

    QWidget *GetDlgItem(int controlId) const;
    LANGID GetLanguage() const { return m_language; }
    bool IsCreated() const { return m_built; }

protected:
    // Called once after the controls were built.
    virtual bool OnInitDialog() { return true; }

private:
    bool Build(const DialogTemplateHandle &form, QWidget *parent, bool modeless);

    LANGID m_language;
    DialogTemplateHandle m_template;
    bool m_built = false;
};

} // namespace setupwiz
