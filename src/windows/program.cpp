#include "windows/program.h"

#include "app/clock.h"
#include "app/message_box.h"
#include "controls/volume_asker.h"
#include "platform/alarm_notice.h"
#include "platform/volumes.h"
#include "sound/media_player.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/compact/form4.h"
#include "windows/main/form1.h"
#include "windows/periodic/form5.h"
#include "supervisor/sound_faults.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>

namespace {

template <class T, class... Args>
T &firstUse(std::unique_ptr<T> &reference, Args &&...args)
{
    // The arguments count only for the call that makes the object; later calls return that same
    // object.
    if (!reference)
        reference = std::make_unique<T>(std::forward<Args>(args)...);
    return *reference;
}

} // namespace

Program::Program(Services services)
    : m_services(std::move(services)), m_volumeAsker(std::make_unique<VolumeAsker>(m_services.volumes))
{
    if (!m_services.notice)
        m_services.notice = std::make_unique<NoAlarmNotice>();
    m_soundFaults = std::make_unique<SoundFaults>(*this, *m_services.notice);
    connect(this, &Program::secondTurned, m_soundFaults.get(), &SoundFaults::secondTurned);
}

Program::~Program()
{
    // Windows go first: their destruction must not reach a player that is
    // gone. Before them, what reads them.
    m_soundFaults.reset();
    m_form7.reset();
    m_form6.reset();
    m_form5.reset();
    m_form4.reset();
    m_form3.reset();
    m_form2.reset();
    m_form1.reset();
}

Form1 &Program::form1() { return firstUse(m_form1, *this); }
Form2 &Program::form2() { return firstUse(m_form2, *this); }
MelodyChooser &Program::form3() { return firstUse(m_form3, *this, MelodyChooser::Variant::Form3); }
Form4 &Program::form4() { return firstUse(m_form4, *this); }
Form5 &Program::form5() { return firstUse(m_form5, *this); }
MelodyChooser &Program::form6() { return firstUse(m_form6, *this, MelodyChooser::Variant::Form6); }
MelodyChooser &Program::form7() { return firstUse(m_form7, *this, MelodyChooser::Variant::Form7); }
Form5 *Program::madeForm5() { return m_form5.get(); }

const Clock &Program::clock() const { return *m_services.clock; }
MediaPlayer &Program::player() { return *m_services.player; }
MessageBoxes &Program::messages() { return *m_services.messages; }
VolumeAsker &Program::volumeAsker() { return *m_volumeAsker; }
AlarmNotice &Program::alarmNotice() { return *m_services.notice; }
SoundFaults &Program::soundFaults() { return *m_soundFaults; }

void Program::Start()
{
    form1().Show();
}

void Program::BringForward(const platform::Activation &activation)
{
    if (m_ended)
        return;
    // Reading Form4's visibility would create it; one that does not exist is not shown.
    Form &view = m_form4 && m_form4->exists() && m_form4->Visible() ? static_cast<Form &>(*m_form4)
                                                                      : static_cast<Form &>(form1());
    view.Show();
    platform::presentWindow(view.window(), activation);
}

void Program::End()
{
    if (m_ended)
        return;
    // Set before the windows are discarded, so that a nested call of End returns at once and
    // hasEnded() already answers true.
    m_ended = true;
    Form *forms[] = {m_form1.get(), m_form2.get(), m_form3.get(), m_form4.get(),
                     m_form5.get(), m_form6.get(), m_form7.get()};
    for (Form *form : forms)
        if (form)
            form->discard();
    m_services.player->StopMelody();
    emit ended();
}

bool Program::hasEnded() const
{
    return m_ended;
}

SetToRing Program::setToRing()
{
    SetToRing set;
    set.now = clock().now();
    // The alarm watch makes the dialog and both choosers at its first tick;
    // before it nothing can be armed. A chooser that does not exist holds
    // no melody.
    if (m_form1 && m_form1->exists() && m_form2 && m_form2->exists()) {
        if (m_form3 && m_form3->exists())
            set.alarms.append({m_form2->Check1->isChecked(), m_form1->Text1->text(), m_form3->Text1->text()});
        if (m_form7 && m_form7->exists())
            set.alarms.append({m_form2->Check2->isChecked(), m_form1->Text2->text(), m_form7->Text1->text()});
    }
    if (m_form5 && m_form5->exists()) {
        const bool running = m_form5->Timer1->isActive();
        set.chime = SetToRing::Chime{running, m_form5->msToNextChime(),
                                     m_form6 && m_form6->exists() ? m_form6->Text1->text() : QString()};
    }
    return set;
}
