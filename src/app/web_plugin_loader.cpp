#include "app/web_plugin_loader.h"

#include "app/app_logging.h"
#include "app/web_plugin.h"

#include <QFileInfo>
#include <QPluginLoader>
#include <QStringList>

namespace kalvo {

namespace {

constexpr const char* kFileName = "kalvo_web_view.so";

// The installation's plugin folder beside the program; in a build tree (a folder CMake made,
// which an installed program's never is) the plugin built beside it. No path of the folder it
// was built in is kept in the program: one there could be anyone's by the time it runs.
QStringList Candidates() {
    const QString named = qEnvironmentVariable("KALVO_WEB_PLUGIN");
    if (!named.isEmpty()) {
        return {named};
    }
    const QString folder = QFileInfo(QFileInfo("/proc/self/exe").canonicalFilePath()).path();
    QStringList candidates = {folder + "/../lib/kalvo-client/plugins/" + kFileName};
    if (QFileInfo(folder + "/CMakeFiles").isDir()) {
        candidates << folder + "/../web/" + kFileName;
    }
    return candidates;
}

struct Loaded {
    WebPlugin* Plugin = nullptr;
    QString Failure;
};

Loaded Load() {
    Loaded loaded;
    const QString path = WebPluginLoader::Find();
    if (path.isEmpty()) {
        loaded.Failure = "not installed (" + Candidates().join(", ") + ")";
    } else {
        QPluginLoader loader(path);
        loaded.Plugin = qobject_cast<WebPlugin*>(loader.instance());
        loaded.Failure = loaded.Plugin != nullptr ? QString() : loader.errorString();
    }
    qCInfo(lcKalvo) << "web view plugin:" << (loaded.Plugin != nullptr ? path : loaded.Failure);
    return loaded;
}

const Loaded& Once() {
    static const Loaded loaded = Load();
    return loaded;
}

} // namespace

QString WebPluginLoader::Find() {
    for (const QString& path : Candidates()) {
        if (QFileInfo::exists(path)) {
            return path;
        }
    }
    return {};
}

WebPlugin* WebPluginLoader::Instance() {
    return Once().Plugin;
}

const QString& WebPluginLoader::Failure() {
    return Once().Failure;
}

} // namespace kalvo
