#include "Platform/Linux/CanberraSound.h"

#include <canberra.h>

CanberraSound::~CanberraSound()
{
    if (m_context) ca_context_destroy(m_context);
}

void CanberraSound::play(const QString& eventName)
{
    if (m_failed) return;
    if (!m_context) {
        if (ca_context_create(&m_context) != CA_SUCCESS) {
            m_context = nullptr;
            m_failed = true;
            return;
        }
        ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "Kettlewing", CA_PROP_APPLICATION_ID,
                                "Kettlewing", nullptr);
    }
    // Asynchronous: the server (or the fallback backend) plays it on its own; a missing device
    // or theme only makes this return an error code.
    const QByteArray name = eventName.toUtf8();
    m_lastResult = ca_context_play(m_context, 0, CA_PROP_EVENT_ID, name.constData(), nullptr);
}
