#pragma once

#include "app/form.h"

// A control of a form, named as the design names it. Reaching it through
// the arrow creates the form's window first if it does not exist, so any
// read or write of a control is a use of its window.
template <class Widget>
class Control final
{
public:
    explicit Control(Form *form) : m_form(form) {}
    Q_DISABLE_COPY_MOVE(Control)

    // Only the form's createControls() assigns, once per window.
    Control &operator=(Widget *widget)
    {
        m_widget = widget;
        return *this;
    }

    Widget *operator->() const { return get(); }
    Widget *get() const
    {
        m_form->window();
        return m_widget;
    }
    operator Widget *() const { return get(); }

private:
    Form *m_form;
    Widget *m_widget = nullptr;
};
