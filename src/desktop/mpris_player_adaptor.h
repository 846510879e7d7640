#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

namespace reelhome {

class MprisService;

// org.mpris.MediaPlayer2.Player: the playback commands and what plays.
// Playback commands act only while a cast is on its way or plays
// (CanControl), as the TV has nothing of ours to act on otherwise; Next and
// Previous move in the core's queue, casting the neighbour while a cast
// plays and only choosing it otherwise.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
    Q_PROPERTY(double Rate READ rate WRITE set_rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE set_volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ can_go_next)
    Q_PROPERTY(bool CanGoPrevious READ can_go_previous)
    Q_PROPERTY(bool CanPlay READ can_control)
    Q_PROPERTY(bool CanPause READ can_control)
    Q_PROPERTY(bool CanSeek READ can_control)
    Q_PROPERTY(bool CanControl READ can_control)
public:
    explicit MprisPlayerAdaptor(MprisService* service);

    QString playback_status() const;
    double rate() const { return 1.0; }
    // The TV plays at its own speed; a client that asks for another gets 1.
    void set_rate(double) {}
    QVariantMap metadata() const;
    double volume() const;
    void set_volume(double level);
    qlonglong position() const;
    bool can_go_next() const;
    bool can_go_previous() const;
    bool can_control() const;
    // The properties a change of the core's state may move, as
    // PropertiesChanged tells them (CanPlay, CanPause and CanSeek follow
    // CanControl; Position is read, never signalled).
    QVariantMap signalled_properties() const;

public Q_SLOTS:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    // A URI of another scheme is refused with NotSupported.
    void OpenUri(const QString& Uri, const QDBusMessage& call);

Q_SIGNALS:
    void Seeked(qlonglong Position);

private:
    MprisService* _service;
};

}  // namespace reelhome
