#include "base/thread_name.h"

#include <QByteArray>

#if defined(__linux__) || defined(__APPLE__)
#include <pthread.h>
#endif

namespace reelhome {

void name_this_thread(const QString& name)
{
    // A longer name would be refused outright, not shortened.
    const QByteArray bytes = name.toUtf8().left(15);
#if defined(__APPLE__)
    pthread_setname_np(bytes.constData());
#elif defined(__linux__)
    pthread_setname_np(pthread_self(), bytes.constData());
#else
    (void)bytes;
#endif
}

}  // namespace reelhome
