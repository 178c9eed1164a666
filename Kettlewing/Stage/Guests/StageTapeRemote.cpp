#include "Kettlewing/Stage/Guests/StageTapeRemote.h"

#include "Kettlewing/Tape/TapePlayer.h"
#include "Kettlewing/Tape/TapeStore.h"

StageTapeRemote::StageTapeRemote(StageTape& store, QObject* parent) : RemoteTape(parent), m_store(store)
{
    connect(&m_store, &StageTape::changed, this, [this] {
        follow();
        passOn();
    });
    follow();
    m_shown = shown();
}

void StageTapeRemote::follow()
{
    TapePlayer* current = m_store.playing();
    if (current == m_player) return;
    disconnect(m_playerChanged);
    m_player = current;
    if (current) m_playerChanged = connect(current, &TapePlayer::changed, this, &StageTapeRemote::passOn);
}

StageTapeRemote::Shown StageTapeRemote::shown() const
{
    return {recording(), hasPlayer(), playing(), intervening()};
}

void StageTapeRemote::passOn()
{
    // The store's clock and a playing player change many times a second; the phone shows none
    // of that, and a change passed on every 33 ms would hold its debounced push back for as
    // long as a tape plays.
    const Shown now = shown();
    if (now == m_shown) return;
    m_shown = now;
    emit changed();
}

bool StageTapeRemote::recording() const
{
    return m_store.recording();
}

bool StageTapeRemote::hasPlayer() const
{
    return m_store.playing() != nullptr;
}

bool StageTapeRemote::playing() const
{
    const TapePlayer* player = m_store.playing();
    return player && player->isPlaying();
}

bool StageTapeRemote::intervening() const
{
    const TapePlayer* player = m_store.playing();
    return player && player->intervening();
}

void StageTapeRemote::start()
{
    m_store.start();
}

void StageTapeRemote::remoteStop()
{
    m_store.remoteStop();
}

void StageTapeRemote::openPanel()
{
    m_store.openPanel();
}

void StageTapeRemote::play()
{
    if (TapePlayer* player = m_store.playing()) player->play();
}

void StageTapeRemote::intervene()
{
    if (TapePlayer* player = m_store.playing()) player->intervene();
}

void StageTapeRemote::resume()
{
    if (TapePlayer* player = m_store.playing()) player->resume();
}
