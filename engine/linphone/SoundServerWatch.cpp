/*
 * Keeps a current picture of the sound server's devices by asking libpulse from its threaded main
 * loop and handing each result to the Qt object's thread. A context that becomes ready subscribes
 * to changes and asks three questions; the last answer assembles a state and posts it through a
 * queued call. A failed context posts an empty state and arms a timer that replaces the context.
 * The main loop's lock guards the gathering fields, a separate mutex guards only the flag that
 * start() waits on, and m_state is written on the watch's own thread.
 */
#include "engine/linphone/SoundServerWatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <condition_variable>
#include <mutex>

#include <pulse/pulseaudio.h>

// Everything in here runs on libpulse's own thread, under its lock; only `publish` crosses to the watch's thread,
// as a queued call.
struct SoundServerWatch::Private
{
    SoundServerWatch* owner = nullptr;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* retry = nullptr;
    // The picture being gathered: three answers make one.
    SoundServerState gathering;
    // Defaults arrive as internal names, while the published state carries descriptions, so both
    // are kept until finish() can match them.
    QString defaultSinkName;
    QString defaultSourceName;
    QList<QPair<QString, QString>> sinks;
    QList<QPair<QString, QString>> sources;
    // Answers still due in the current round; above zero, refresh() starts no second round.
    int pending = 0;
    // Something changed during a round, so what that round gathers may be stale.
    bool again = false;
    // Whether the last state published was a connected one, so repeated failures are told once.
    bool lastConnected = false;
    // The first picture (or the first failure), which start() waits for.
    std::mutex firstMutex;
    std::condition_variable firstReady;
    bool firstDone = false;

    // The first call comes from start(), on its caller's thread with the loop locked; later ones
    // come from the retry timer. With waitForServer, PA_CONTEXT_NOFAIL keeps the context waiting
    // for a server instead of failing.
    void connect(bool waitForServer)
    {
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "VONTEL");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "vontel");
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "VONTEL", props);
        pa_proplist_free(props);
        pa_context_set_state_callback(context, &Private::onState, this);
        pa_context_set_subscribe_callback(context, &Private::onEvent, this);
        // Never starts a server of its own: the desktop's is the one the operator's headset is on.
        const auto flags = pa_context_flags_t(PA_CONTEXT_NOAUTOSPAWN | (waitForServer ? PA_CONTEXT_NOFAIL : 0));
        if (pa_context_connect(context, nullptr, flags, nullptr) < 0)
            failed();
    }

    // Sets the flag under the mutex so that start() cannot miss the notification between testing
    // it and going to sleep.
    void markFirstDone()
    {
        std::lock_guard<std::mutex> lock(firstMutex);
        firstDone = true;
        firstReady.notify_all();
    }

    // The state is copied into the queued call, so the loop thread can go on gathering. The call
    // is posted before start() is released, which lets start() find it in the event queue.
    void publish(const SoundServerState& state)
    {
        QPointer<SoundServerWatch> target(owner);
        QMetaObject::invokeMethod(
            owner,
            [target, state] {
                if (target)
                    target->publish(state);
            },
            Qt::QueuedConnection);
        markFirstDone();
    }

    // The server went away (or was never there): told, then another try every two seconds. A context told to wait
    // for the server still fails at once where its socket is missing, and tried again at once it would spin.
    void failed()
    {
        // Only a change crosses to the watch's thread: a missing server wakes nobody but this thread.
        if (lastConnected || !firstDone) {
            lastConnected = false;
            publish(SoundServerState());
        }
        // One failure can arrive both from pa_context_connect's result and from onState; a timer
        // already armed serves for both.
        if (retry)
            return;
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, 2 * PA_USEC_PER_SEC);
        retry = pa_threaded_mainloop_get_api(loop)->time_new(pa_threaded_mainloop_get_api(loop), &when,
                                                             &Private::onRetry, this);
    }

    // The callbacks are removed before the disconnect, because disconnecting changes the context's
    // state and onState would take that for another failure. The retry pointer is cleared before
    // connecting, so that a connection failing at once can arm the next timer.
    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata)
    {
        auto* self = static_cast<Private*>(userdata);
        api->time_free(event);
        self->retry = nullptr;
        if (self->context) {
            pa_context_set_state_callback(self->context, nullptr, nullptr);
            pa_context_set_subscribe_callback(self->context, nullptr, nullptr);
            pa_context_disconnect(self->context);
            pa_context_unref(self->context);
            self->context = nullptr;
        }
        // Questions the old connection took down with it are never answered: the new one starts afresh.
        self->pending = 0;
        self->again = false;
        self->connect(true);
    }

    static void onState(pa_context* context, void* userdata)
    {
        auto* self = static_cast<Private*>(userdata);
        if (context != self->context)
            return;
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                     PA_SUBSCRIPTION_MASK_SERVER);
            if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr))
                pa_operation_unref(op);
            self->refresh();
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->failed();
            break;
        default:
            break;
        }
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* userdata)
    {
        static_cast<Private*>(userdata)->refresh();
    }

    // Changes during a round are merged: five events while answers are due set one flag and cost
    // one further round, not five.
    void refresh()
    {
        if (pending > 0) {
            again = true;
            return;
        }
        gathering = SoundServerState();
        sinks.clear();
        sources.clear();
        pending = 3;
        // A question that could not be sent will get no answer, so it is taken off the count here;
        // otherwise the round would never end.
        auto track = [this](pa_operation* op) {
            if (op)
                pa_operation_unref(op);
            else
                --pending;
        };
        track(pa_context_get_server_info(context, &Private::onServer, this));
        track(pa_context_get_sink_info_list(context, &Private::onSink, this));
        track(pa_context_get_source_info_list(context, &Private::onSource, this));
        if (pending == 0)
            finish();
    }

    // Called once per question: by the server callback, and by each device list at its end, not
    // for each device.
    void answered()
    {
        if (--pending == 0)
            finish();
    }

    void finish()
    {
        // A change came in meanwhile, so this round is dropped unpublished and the questions are
        // asked again.
        if (again) {
            again = false;
            refresh();
            return;
        }
        SoundServerState state = gathering;
        state.connected = true;
        lastConnected = true;
        // Gives an empty string when the default is not in the list, as with a default source that
        // is a monitor, which onSource leaves out.
        auto description = [](const QList<QPair<QString, QString>>& list, const QString& name) {
            for (const auto& [n, d] : list) {
                if (n == name)
                    return d;
            }
            return QString();
        };
        for (const auto& entry : sinks)
            state.outputs.append(entry.second);
        for (const auto& entry : sources)
            state.inputs.append(entry.second);
        state.defaultOutput = description(sinks, defaultSinkName);
        state.defaultInput = description(sources, defaultSourceName);
        publish(state);
    }

    static void onServer(pa_context*, const pa_server_info* info, void* userdata)
    {
        auto* self = static_cast<Private*>(userdata);
        if (info) {
            self->gathering.serverName = QString::fromUtf8(info->server_name);
            self->defaultSinkName = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
            self->defaultSourceName = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
        }
        self->answered();
    }

    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        auto* self = static_cast<Private*>(userdata);
        // Nonzero marks the end of the list or an error; there is no device to read then, and
        // either one completes the question.
        if (eol != 0)
            return self->answered();
        self->sinks.append({QString::fromUtf8(info->name), QString::fromUtf8(info->description)});
    }

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        auto* self = static_cast<Private*>(userdata);
        if (eol != 0)
            return self->answered();
        if (info->monitor_of_sink == PA_INVALID_INDEX)
            self->sources.append({QString::fromUtf8(info->name), QString::fromUtf8(info->description)});
    }
};

SoundServerWatch::SoundServerWatch(QObject* parent) : QObject(parent) {}

// Stopping the loop joins its thread, so the rest needs no lock. The timer and context belong to
// the loop and go before it.
SoundServerWatch::~SoundServerWatch()
{
    if (!m_private)
        return;
    pa_threaded_mainloop_stop(m_private->loop);
    if (m_private->retry)
        pa_threaded_mainloop_get_api(m_private->loop)->time_free(m_private->retry);
    if (m_private->context) {
        pa_context_set_state_callback(m_private->context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_private->context, nullptr, nullptr);
        pa_context_disconnect(m_private->context);
        pa_context_unref(m_private->context);
    }
    pa_threaded_mainloop_free(m_private->loop);
}

// Must run on the watch's own thread, since it delivers that object's posted events itself. A
// second call does nothing. If no loop can be made, m_private is emptied again and started() stays
// false.
void SoundServerWatch::start(int waitMs)
{
    if (m_private)
        return;
    m_private = std::make_unique<Private>();
    m_private->owner = this;
    m_private->loop = pa_threaded_mainloop_new();
    if (!m_private->loop) {
        m_private.reset();
        return;
    }
    pa_threaded_mainloop_set_name(m_private->loop, "vontel-sound");
    pa_threaded_mainloop_lock(m_private->loop);
    // A server that is not there is known at once; only then does a context wait for one to appear.
    m_private->connect(false);
    pa_threaded_mainloop_unlock(m_private->loop);
    pa_threaded_mainloop_start(m_private->loop);

    std::unique_lock<std::mutex> lock(m_private->firstMutex);
    // On a timeout the state stays as it was, and the first picture arrives later through the
    // event loop.
    m_private->firstReady.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_private->firstDone; });
    lock.unlock();
    // The first picture is taken now, not from the queue: the engine's core is made right after.
    pa_threaded_mainloop_lock(m_private->loop);
    // Getting the lock means the loop thread is no longer inside the callback that published.
    pa_threaded_mainloop_unlock(m_private->loop);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

// An equal state is dropped: a first failure posts an empty state, which matches the initial
// m_state and emits nothing. The new state is stored before the signal, so slots calling state()
// see it.
void SoundServerWatch::publish(const SoundServerState& state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit changed();
}
