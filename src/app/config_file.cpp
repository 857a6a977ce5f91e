/*
 * Loads and saves the client's settings as one INI group through QSettings, turning each key into
 * a ClientConfig field and back. Read starts from a default ClientConfig and takes a key only when
 * its text parses, clamping numbers to fixed ranges and skipping malformed list items, so a
 * damaged file yields defaults rather than errors. Write puts every field back in the text forms
 * Read parses, then syncs and returns any failure as text. PathFor and DefaultPath choose where
 * the file lives: beside the executable when that folder may hold it, otherwise in the user's
 * configuration folder.
 */
#include "app/config_file.h"

#include "checks/check_setting_field.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

namespace kalvo {

namespace {

// Every key is read and written inside this one group, so both Read and Write call beginGroup on
// it before touching any key.
const QString kSection = QStringLiteral("Config");

// QSettings splits comma-separated INI values into lists; the configuration has none.
QString TextOf(const QVariant& value) {
    // For example, a value written as "1,2" comes back as the list {"1", "2"}, and joining
    // restores the text as it stood.
    if (value.metaType().id() == QMetaType::QStringList) {
        return value.toStringList().join(QLatin1Char(','));
    }
    return value.toString();
}

int ReadInteger(const QSettings& ini, const QString& key, int fallback) {
    // An absent key, or text that IntegerText does not accept, gives `fallback`.
    return ClientConfig::IntegerText(TextOf(ini.value(key))).value_or(fallback);
}

// This is 2^20. With Left and Width each clamped to it, Left 1048576 and Width 1048576 put the
// right edge at 2097151.
constexpr int kLargestCoordinate = 1 << 20;
// These are the suffixes of the LastFolder keys. Read looks up only these kinds, while Write
// writes whatever kinds the config holds.
const char* const kFolderKinds[] = {"Csv", "Bitmap", "Trend", "Record", "Job"};
// A trend line of 20 million readings takes some 320 MB.
constexpr int kFewestTrendReadings = 1000;
// Read clamps TrendHistory and TrendMemoryMB between these pairs before casting to size_t, so
// neither can come out negative.
constexpr int kMostTrendReadings = 20'000'000;
constexpr int kLeastTrendMemoryMB = 16;
constexpr int kMostTrendMemoryMB = 65'536;

// A limit as the file keeps it: a number with a point, or nothing.
QString LimitText(std::optional<double> limit) {
    // Seventeen significant digits give back the same double when parsed, so a limit survives a
    // save and a load unchanged.
    return limit ? QString::number(*limit, 'g', 17) : QString();
}

std::optional<double> LimitText(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Empty or non-numeric text, and infinities or NaN, read as no limit.
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

bool ReadBoolean(const QSettings& ini, const QString& key, bool fallback) {
    // Any non-zero integer is true; text that is not an integer keeps `fallback`.
    return ReadInteger(ini, key, fallback ? 1 : 0) != 0;
}

QString ReadText(const QSettings& ini, const QString& key, const QString& fallback) {
    // Unlike ReadInteger, a key that is present with an empty value is kept as empty rather than
    // replaced by `fallback`.
    return ini.contains(key) ? TextOf(ini.value(key)) : fallback;
}

} // namespace

QString ConfigFile::DefaultPath() {
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString path = PathFor(QCoreApplication::applicationFilePath(), user);
    // The user folder is created only when the file goes there; a path beside the executable needs
    // no folder made.
    if (path.startsWith(user + '/')) {
        QDir().mkpath(user);
    }
    return path;
}

QString ConfigFile::PathFor(const QString& executable, const QString& userFolder) {
    const QFileInfo program(executable);
    // completeBaseName drops only the last suffix, so "tool.v2.exe" gives "tool.v2.ini".
    const QString name = program.completeBaseName() + QStringLiteral(".ini");
    const QFileInfo folder(program.absolutePath());
    const QString beside = QDir(folder.absoluteFilePath()).filePath(name);
    // The system test uses the path with links resolved, so a link into /usr still counts as a
    // system folder. The returned path keeps the folder as given.
    const QString canonical = folder.canonicalFilePath();
    bool system = false;
    for (const char* prefix : {"/usr", "/opt", "/bin", "/sbin", "/lib", "/etc", "/var"}) {
        // A prefix must match a whole path component: /usr/bin is a system folder, while /usrdata
        // is not.
        system = system || canonical == prefix || canonical.startsWith(QString(prefix) + '/');
    }
    // A writable folder is used if it already holds the file or is not a system folder. For
    // example, a writable /opt/tool without tool.ini falls back to the user folder.
    if (folder.isWritable() && (QFileInfo::exists(beside) || !system)) {
        return beside;
    }
    return QDir(userFolder).filePath(name);
}

ClientConfig ConfigFile::Read() const {
    // The defaults supply every key's fallback, so a missing or unreadable key leaves the
    // default's value in `config`.
    const ClientConfig defaults;
    ClientConfig config;
    QSettings ini(fPath, QSettings::IniFormat);
    ini.beginGroup(kSection);
    const QRect& place = defaults.Placement;
    // Bounded so that the rectangle's far edges stay within an int; the window fits it to the
    // screen.
    auto coordinate = [&ini](const char* key, int fallback, int low) {
        // Left and Top may go down to -2^20. Width and Height, with low 1, are never zero or
        // negative, and LogPanelHeight, with low 0, is never negative.
        return std::clamp(ReadInteger(ini, key, fallback), low, kLargestCoordinate);
    };
    // The height key is spelled "Heigth", the same spelling Write uses, so a file Write produced
    // reads back.
    config.Placement =
        QRect(coordinate("Left", place.left(), -kLargestCoordinate),
              coordinate("Top", place.top(), -kLargestCoordinate),
              coordinate("Width", place.width(), 1), coordinate("Heigth", place.height(), 1));
    config.LogPanelHeight = coordinate("LogPanelHeight", defaults.LogPanelHeight, 0);
    config.TCPAddress = ReadText(ini, "TCPAddress", defaults.TCPAddress);
    // TCPPort and ModbusRTUAddress are optionals in the config, but reading always fills them,
    // with the default's value when the key is absent.
    config.TCPPort = ReadInteger(ini, "TCPPort", *defaults.TCPPort);
    config.UsingTCP = ReadBoolean(ini, "UsingTCP", defaults.UsingTCP);
    config.ModbusRTUAddress = ReadInteger(ini, "ModbusRTUAddress", *defaults.ModbusRTUAddress);
    config.SerialCOM = ReadText(ini, "SerialCOM", defaults.SerialCOM);
    config.ModbusRTUSpeedIndex =
        ReadInteger(ini, "ModbusRTUSpeedIndex", defaults.ModbusRTUSpeedIndex);
    config.Poll.PollingDelayIndex =
        ReadInteger(ini, "PollingDelayIndex", defaults.Poll.PollingDelayIndex);
    config.Poll.ResetStatistics =
        ReadBoolean(ini, "ResetStatistics", defaults.Poll.ResetStatistics);
    config.Poll.ReplyTimeoutS =
        std::clamp(ReadInteger(ini, "ReplyTimeout", defaults.Poll.ReplyTimeoutS), 1,
                   PollSettings::kLongestReplyTimeoutS);
    // Out-of-range values are pulled to the nearer end, so a RecordSplit of 5 becomes 2 and a
    // ReplyTimeout of 0 becomes 1.
    config.RecordSplit = std::clamp(ReadInteger(ini, "RecordSplit", defaults.RecordSplit), 0, 2);
    config.JobFile = ReadText(ini, "JobFile", defaults.JobFile);
    // Only a present key replaces the default, so an empty value yields an empty list, unlike a
    // file without the key. For example, "3 x 7" gives {3, 7}, dropping the item that is not an
    // integer.
    if (ini.contains("TrendQuantities")) {
        std::vector<int> indices;
        for (const QString& item : ReadText(ini, "TrendQuantities", QString()).split(' ')) {
            if (const std::optional<int> index = ClientConfig::IntegerText(item)) {
                indices.push_back(*index);
            }
        }
        config.TrendQuantities = indices;
    }
    config.TrendCapacity = static_cast<std::size_t>(
        std::clamp(ReadInteger(ini, "TrendHistory", static_cast<int>(defaults.TrendCapacity)),
                   kFewestTrendReadings, kMostTrendReadings));
    config.TrendMemoryMB = static_cast<std::size_t>(
        std::clamp(ReadInteger(ini, "TrendMemoryMB", static_cast<int>(defaults.TrendMemoryMB)),
                   kLeastTrendMemoryMB, kMostTrendMemoryMB));
    for (const char* kind : kFolderKinds) {
        const QString folder = ReadText(ini, QString("LastFolder") + kind, QString());
        // Empty folders are not stored, so the map holds only kinds that have a remembered folder.
        if (!folder.isEmpty()) {
            config.LastFolders[kind] = folder;
        }
    }
    // "register:slot register:slot ..."
    for (const QString& item : ReadText(ini, "TrendColours", QString()).split(' ')) {
        const std::optional<int> index = ClientConfig::IntegerText(item.section(':', 0, 0));
        const std::optional<int> slot = ClientConfig::IntegerText(item.section(':', 1, 1));
        // For example, "4:2 5:-1 x:3" maps only 4 to 2. A negative slot or a non-integer register
        // is skipped, and a later pair for the same register overrides an earlier one.
        if (index && slot && *slot >= 0) {
            config.TrendColours[*index] = *slot;
        }
    }
    for (const CheckSettingField& field : CheckSettingField::All()) {
        const QString key = QString("Check-") + field.Key;
        const std::optional<double> value = LimitText(ReadText(ini, key, QString()));
        // Each check limit is set through its member pointer; a negative or unreadable value
        // leaves the default limit.
        if (value && *value >= 0) {
            config.Checks.*field.Field = *value;
        }
    }
    const std::string wiring = ReadText(ini, "Check-wiring", QString()).toStdString();
    // Text that names no wiring, including an absent key, gives Undeclared; the generation below
    // works the same way.
    config.Checks.SiteWiring = Installation::ParseWiring(wiring).value_or(Wiring::Undeclared);
    const std::string generation = ReadText(ini, "Check-generation", QString()).toStdString();
    config.Checks.SiteGeneration =
        Installation::ParseGeneration(generation).value_or(Generation::Undeclared);
    // "1600x900"
    const QStringList picture = ReadText(ini, "TrendPictureSize", QString()).split('x');
    const std::optional<int> width = ClientConfig::IntegerText(picture.value(0));
    const std::optional<int> height = ClientConfig::IntegerText(picture.value(1));
    // Exactly two integers are needed: "800x600" sets the size, while "800" or "1x2x3" keeps the
    // default. Past the end, picture.value gives an empty string, so indexing never goes out of
    // range.
    if (picture.size() == 2 && width && height) {
        config.TrendPictureSize = QSize(*width, *height);
    }
    // "register:lower:upper ...", either limit may be empty.
    for (const QString& item : ReadText(ini, "TrendLimits", QString()).split(' ')) {
        const std::optional<int> index = ClientConfig::IntegerText(item.section(':', 0, 0));
        const TrendLimit limit{LimitText(item.section(':', 1, 1)),
                               LimitText(item.section(':', 2, 2))};
        // For example, "12::250.5" gives register 12 no lower limit and an upper limit of 250.5.
        // An item with neither limit, or whose register is not an integer, is dropped.
        if (index && !limit.Empty()) {
            config.TrendLimits[*index] = limit;
        }
    }
    return config;
}

QString ConfigFile::Write(const ClientConfig& config) const {
    QSettings ini(fPath, QSettings::IniFormat);
    ini.beginGroup(kSection);
    ini.setValue("Left", config.Placement.left());
    ini.setValue("Top", config.Placement.top());
    ini.setValue("Width", config.Placement.width());
    ini.setValue("Heigth", config.Placement.height());
    ini.setValue("LogPanelHeight", config.LogPanelHeight);
    ini.setValue("TCPAddress", config.TCPAddress);
    // An unset port or address writes nothing, so the file keeps whatever value it already had for
    // that key.
    if (config.TCPPort) {
        ini.setValue("TCPPort", *config.TCPPort);
    }
    ini.setValue("UsingTCP", config.UsingTCP ? 1 : 0);
    if (config.ModbusRTUAddress) {
        ini.setValue("ModbusRTUAddress", *config.ModbusRTUAddress);
    }
    ini.setValue("SerialCOM", config.SerialCOM);
    ini.setValue("ModbusRTUSpeedIndex", config.ModbusRTUSpeedIndex);
    ini.setValue("PollingDelayIndex", config.Poll.PollingDelayIndex);
    ini.setValue("ResetStatistics", config.Poll.ResetStatistics ? 1 : 0);
    ini.setValue("ReplyTimeout", config.Poll.ReplyTimeoutS);
    // Both sizes are stored as unsigned 64-bit numbers; Read takes them back as int and clamps
    // them.
    ini.setValue("TrendHistory", static_cast<qulonglong>(config.TrendCapacity));
    ini.setValue("TrendMemoryMB", static_cast<qulonglong>(config.TrendMemoryMB));
    for (const auto& [kind, folder] : config.LastFolders) {
        ini.setValue("LastFolder" + kind, folder);
    }
    ini.setValue("RecordSplit", config.RecordSplit);
    ini.setValue("JobFile", config.JobFile);
    // The list is written only when the config has one, matching Read, which keeps the default
    // when the key is absent.
    if (config.TrendQuantities) {
        QStringList indices;
        for (int index : *config.TrendQuantities) {
            indices << QString::number(index);
        }
        ini.setValue("TrendQuantities", indices.join(' '));
    }
    if (!config.TrendColours.empty()) {
        QStringList pairs;
        for (const auto& [index, slot] : config.TrendColours) {
            pairs << QString("%1:%2").arg(index).arg(slot);
        }
        ini.setValue("TrendColours", pairs.join(QChar(32)));
    }
    ini.setValue("TrendPictureSize", QString("%1x%2")
                                         .arg(config.TrendPictureSize.width())
                                         .arg(config.TrendPictureSize.height()));
    for (const CheckSettingField& field : CheckSettingField::All()) {
        // An absent limit is written as an empty value, which Read takes as no limit and so keeps
        // the default.
        ini.setValue(QString("Check-") + field.Key, LimitText(config.Checks.*field.Field));
    }
    ini.setValue("Check-wiring",
                 QString::fromUtf8(Installation::Key(config.Checks.SiteWiring).data()));
    ini.setValue("Check-generation",
                 QString::fromUtf8(Installation::Key(config.Checks.SiteGeneration).data()));
    QStringList limits;
    for (const auto& [index, limit] : config.TrendLimits) {
        // Limits with neither end are left out, matching Read, which drops such items.
        if (!limit.Empty()) {
            limits << QString("%1:%2:%3")
                          .arg(index)
                          .arg(LimitText(limit.Lower), LimitText(limit.Upper));
        }
    }
    ini.setValue("TrendLimits", limits.join(QChar(32)));
    ini.endGroup();
    // sync writes to disk now, so status reflects this save. An empty return means the save
    // succeeded.
    ini.sync();
    if (ini.status() == QSettings::NoError) {
        return {};
    }
    // QSettings does not say why; opening the file the same way does.
    QFile probe(fPath);
    // If the open succeeds anyway, no cause can be given and generic text is returned.
    const bool opened = probe.open(QIODevice::ReadWrite);
    return opened ? QStringLiteral("Unknown error") : probe.errorString();
}

} // namespace kalvo
