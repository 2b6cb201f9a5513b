/*
 * Remembers which names have missed the bound, so that a silence is printed to stderr when it
 * begins and not again at every further question.
 */
#include "controls/volume_asker.h"

#include <cstdio>

VolumeAsker::VolumeAsker(std::shared_ptr<const Volumes> volumes, QObject *parent)
    : QObject(parent), m_volumes(std::move(volumes))
{
}

void VolumeAsker::heardFrom(const QString &what)
{
    // An answer re-arms the report: the next silence is printed again.
    m_silent.remove(what);
}

void VolumeAsker::noAnswerFrom(const QString &what)
{
    if (m_silent.contains(what))
        return;
    m_silent.insert(what);
    const auto bound = qlonglong(m_volumes->answerBound().count());
    std::fprintf(stderr, "tikalon: %s did not answer within %lld ms; shown as empty until asked again\n",
                 qPrintable(what), bound);
}
