#pragma once

#include "app/form.h"

// A control of a form, named as the design names it. Reaching it through
// the arrow creates the form's window first if it does not exist, so any
// read or write of a control is a use of its window.
template <class Widget>
class Control final
{
public:
    // Made by the form's createControls(), with the window.
    explicit Control(Form *form) : m_form(form) {}
    // Made by the form's createLateControls(): after the window's first
    // frame, or at the control's first use if that comes sooner.
    struct Late
    {
    };
    Control(Form *form, Late) : m_form(form), m_late(true) {}
    Q_DISABLE_COPY_MOVE(Control)

    // Only the form's createControls() (or createLateControls()) assigns, once per window.
    Control &operator=(Widget *widget)
    {
        m_widget = widget;
        return *this;
    }

    Widget *operator->() const { return get(); }
    Widget *get() const
    {
        m_form->window();
        if (m_late && !m_widget)
            m_form->makeLateControls();
        return m_widget;
    }
    operator Widget *() const { return get(); }

private:
    Form *m_form;
    Widget *m_widget = nullptr;
    bool m_late = false;
};
