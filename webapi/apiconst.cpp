/*
 * Converts the web API records to and from JSON text. Writers build each object with JSonObject
 * and nest lists and sub-objects by first writing them to text, then inserting that text raw.
 * Readers parse with JsonDocument through readRoot, which calls the filler only for an object
 * root, and read every key through getters, so a failed parse returns the record's defaults.
 * Homework also has a list form whose root is an array. The data reporter has a narrow and a wide
 * writer that differ only in which feedback text they use and in the output encoding.
 */
#include "webapi/apiconst.h"

#include <QStringList>

#include "wbcommon/json_writer.h"
#include "webapi/record_json.h"

using portavo::qs;

namespace {

// The root object of a text, read by fill; false when there is none.
template <typename Fill>
bool readRoot(const QString& text, Fill fill) {
    JsonDocument doc;
    // A parse failure and a non-object root both return before fill runs, so the caller's record
    // stays entirely default rather than half filled.
    if (!doc.parse(text.toUtf8().toStdString())) return false;
    const JsonObject root = doc.root();
    if (!portavo::isObject(root)) return false;
    fill(root);
    return true;
}

QList<apiconst::HomeworkItem> readItems(const JsonObject& a) {
    QList<apiconst::HomeworkItem> out;
    for (int i = 0; i < a.size(); ++i) {
        const JsonObject e = a.at(i);
        // Invalid elements are skipped; idx keeps the number from the JSON, not the element's
        // position.
        if (!e.isValid()) continue;
        apiconst::HomeworkItem it;
        it.type = e.getInt("type");
        it.idx = e.getInt("idx");
        it.content = e.getString("content");
        out.append(it);
    }
    return out;
}

QString itemsJson(const QList<apiconst::HomeworkItem>& items) {
    QStringList out;
    for (const apiconst::HomeworkItem& it : items) {
        JSonObject w;
        w.addNumber("type", it.type);
        w.addNumber("idx", it.idx);
        w.addString("content", qs(it.content));
        // Each item becomes its own object text; jsonArray joins the texts into one array.
        out.append(w.toQString());
    }
    return portavo::jsonArray(out);
}

QString homeworkJson(const apiconst::Homework& h) {
    JSonObject w;
    w.addString("lessonId", qs(h.lessonId));
    w.addNumber("subject", h.subject);
    w.addNumber("teacher", h.teacher);
    w.addNumber("student", h.student);
    // addRaw inserts the array text as is, so questions and answer nest as JSON arrays rather than
    // as quoted strings.
    w.addRaw("questions", itemsJson(h.questions));
    w.addRaw("answer", itemsJson(h.answer));
    return w.toQString();
}

}  // namespace

apiconst::Homework CHomework::unpackeHomeWork(const JsonObject& o) {
    apiconst::Homework h;
    // A non-object gives the default homework; a missing questions or answer member leaves that
    // list empty.
    if (!portavo::isObject(o)) return h;
    h.lessonId = o.getString("lessonId");
    h.subject = o.getInt("subject");
    h.teacher = o.getInt64("teacher");
    h.student = o.getInt64("student");
    if (const JsonObject q = o.member("questions"); q.isValid()) h.questions = readItems(q);
    if (const JsonObject a = o.member("answer"); a.isValid()) h.answer = readItems(a);
    return h;
}

apiconst::Homework CHomework::unpackeFromJson(const std::string& text) {
    // The QString overload does the parsing; this one converts with fromStdString, which reads the
    // text as UTF-8.
    return unpackeFromJson(QString::fromStdString(text));
}

apiconst::Homework CHomework::unpackeFromJson(const QString& text) {
    apiconst::Homework h;
    readRoot(text, [&](const JsonObject& root) { h = unpackeHomeWork(root); });
    return h;
}

QList<apiconst::Homework> CHomework::unpackeFromJsonList(const std::string& text) {
    return unpackeFromJsonList(QString::fromStdString(text));
}

QList<apiconst::Homework> CHomework::unpackeFromJsonList(const QString& text) {
    QList<apiconst::Homework> out;
    JsonDocument doc;
    if (!doc.parse(text.toUtf8().toStdString())) return out;
    const JsonObject root = doc.root();
    // Only an array root is read: a single homework object here gives an empty list, not a
    // one-element list.
    if (root.type() != wbjson::kNodeArray) return out;
    for (int i = 0; i < root.size(); ++i) {
        const JsonObject e = root.at(i);
        // Invalid elements are dropped, so the result can be shorter than the array.
        if (e.isValid()) out.append(unpackeHomeWork(e));
    }
    return out;
}

std::string CHomework::toJsonString(const apiconst::Homework& h) {
    return homeworkJson(h).toStdString();
}

std::string CHomework::toJsonString(const QList<apiconst::Homework>& list) {
    QStringList items;
    // Same scheme as itemsJson: one object text per homework, then joined into an array.
    for (const apiconst::Homework& h : list) items.append(homeworkJson(h));
    return portavo::jsonArray(items).toStdString();
}

namespace {

QString dataReporterJson(const apiconst::DataReporter& r, bool wide) {
    JSonObject w;
    w.addString("appName", qs(r.appName));
    w.addNumber("type", r.type);
    w.addNumber("cause", r.cause);
    w.addString("log", qs(r.log));
    // useWideFeedback is not read here; only the wide argument picks the text.
    w.addString("feedback", wide ? qs(r.wideFeedback) : qs(r.feedback));
    w.addNumber("reportTime", r.reportTime);
    w.addString("versionName", qs(r.versionName));
    w.addNumber("versionCode", r.versionCode);
    w.addString("channel", qs(r.channel));
    w.addNumber("osType", r.osType);
    w.addString("osVersion", qs(r.osVersion));
    w.addString("deviceModel", qs(r.deviceModel));
    w.addString("deviceId", qs(r.deviceId));
    w.addString("macAddr", qs(r.macAddr));
    w.addString("reserve1", qs(r.reserve1));
    w.addString("reserve2", qs(r.reserve2));
    w.addString("reserve3", qs(r.reserve3));
    w.addString("reserve4", qs(r.reserve4));
    w.addString("reserve5", qs(r.reserve5));
    return w.toQString();
}

}  // namespace

// Narrow form: the feedback field comes from feedback, and the text comes back as UTF-8 through
// toStdString.
std::string CDataReporter::toJsonString(const apiconst::DataReporter& r) {
    return dataReporterJson(r, false).toStdString();
}

std::u16string CDataReporter::toJsonWString(const apiconst::DataReporter& r) {
    // The same object as the narrow writer apart from feedback, returned as UTF-16 rather than
    // UTF-8.
    return dataReporterJson(r, true).toStdU16String();
}

apiconst::DataReporter CDataReporter::unpackeJson(const std::string& text) {
    apiconst::DataReporter r;
    readRoot(QString::fromStdString(text), [&](const JsonObject& o) {
        r.appName = o.getString("appName");
        r.type = o.getInt("type");
        r.cause = o.getInt("cause");
        r.log = o.getString("log");
        r.feedback = o.getString("feedback");
        r.reportTime = o.getInt64("reportTime");
        r.versionName = o.getString("versionName");
        r.versionCode = o.getInt("versionCode");
        r.channel = o.getString("channel");
        r.osType = o.getInt("osType");
        r.osVersion = o.getString("osVersion");
        r.deviceModel = o.getString("deviceModel");
        r.deviceId = o.getString("deviceId");
        r.macAddr = o.getString("macAddr");
        r.reserve1 = o.getString("reserve1");
        r.reserve2 = o.getString("reserve2");
        r.reserve3 = o.getString("reserve3");
        r.reserve4 = o.getString("reserve4");
        r.reserve5 = o.getString("reserve5");
    });
    return r;
}

std::string CUserActStatics::toJsonString(const apiconst::UserActStatics& r) {
    JSonObject w;
    w.addString("eventId", qs(r.eventId));
    w.addString("label", qs(r.label));
    w.addString("path", qs(r.path));
    w.addString("content", qs(r.content));
    w.addString("from", qs(r.from));
    // duration is written and read as a string, not a number, on both sides.
    w.addString("duration", qs(r.duration));
    w.addString("result", qs(r.result));
    return w.toStdString();
}

apiconst::UserActStatics CUserActStatics::unpackeJson(const std::string& text) {
    apiconst::UserActStatics r;
    readRoot(QString::fromStdString(text), [&](const JsonObject& o) {
        r.eventId = o.getString("eventId");
        r.label = o.getString("label");
        r.path = o.getString("path");
        r.content = o.getString("content");
        r.from = o.getString("from");
        r.duration = o.getString("duration");
        r.result = o.getString("result");
    });
    return r;
}

std::string CAudioStaticsReporter::toJsonString(const apiconst::AudioStaticsReporter& r) {
    QStringList records;
    // Records are written to text first so that the array can be inserted raw under
    // audioStaticsRecords below.
    for (const apiconst::AudioStaticsRecord& a : r.audioStaticsRecords) {
        JSonObject e;
        e.addNumber("time", a.time);
        e.addNumber("rtt", a.rtt);
        e.addNumber("upSendNum", a.upSendNum);
        e.addNumber("upRecvNum", a.upRecvNum);
        e.addNumber("downSendNum", a.downSendNum);
        e.addNumber("downRecvNum", a.downRecvNum);
        e.addNumber("state", a.state);
        records.append(e.toQString());
    }
    JSonObject w;
    w.addNumber("version", r.version);
    w.addString("convId", qs(r.convId));
    w.addNumber("channelId", r.channelId);
    w.addNumber("uid", r.uid);
    w.addString("audioSDKVersion", qs(r.audioSDKVersion));
    w.addRaw("audioStaticsRecords", portavo::jsonArray(records));
    return w.toStdString();
}

apiconst::AudioStaticsReporter CAudioStaticsReporter::unpackeJson(const std::string& text) {
    // version defaults to 1, but once the text parses as an object, a missing version key reads 0.
    apiconst::AudioStaticsReporter r;
    readRoot(QString::fromStdString(text), [&](const JsonObject& o) {
        r.version = o.getInt("version");
        r.convId = o.getString("convId");
        // channelId and uid are read as 64-bit numbers to fit their long long fields.
        r.channelId = o.getInt64("channelId");
        r.uid = o.getInt64("uid");
        r.audioSDKVersion = o.getString("audioSDKVersion");
        const JsonObject list = o.member("audioStaticsRecords");
        for (int i = 0; i < list.size(); ++i) {
            const JsonObject e = list.at(i);
            // Invalid record elements are skipped, so the list keeps only readable entries, in
            // their order.
            if (!e.isValid()) continue;
            apiconst::AudioStaticsRecord a;
            a.time = e.getInt64("time");
            a.rtt = e.getInt("rtt");
            a.upSendNum = e.getInt("upSendNum");
            a.upRecvNum = e.getInt("upRecvNum");
            a.downSendNum = e.getInt("downSendNum");
            a.downRecvNum = e.getInt("downRecvNum");
            a.state = e.getInt("state");
            r.audioStaticsRecords.append(a);
        }
    });
    return r;
}

std::string CAudioVolumeStatics::toJsonString(const apiconst::AudioVolumeStatics& r) {
    // The volume sample is its own object, nested raw under "volume"; rawJson is never written by
    // this function.
    JSonObject v;
    v.addNumber("time", r.volume.time);
    v.addNumber("volume", r.volume.volume);
    JSonObject w;
    w.addNumber("version", r.version);
    w.addString("convId", qs(r.convId));
    w.addNumber("purpose", r.purpose);
    w.addNumber("channel", r.channel);
    w.addNumber("uid", r.uid);
    w.addRaw("volume", v.toQString());
    return w.toStdString();
}

apiconst::AudioVolumeStatics CAudioVolumeStatics::unpackeJson(const std::string& text) {
    apiconst::AudioVolumeStatics r;
    readRoot(QString::fromStdString(text), [&](const JsonObject& o) {
        r.version = o.getInt("version");
        r.convId = o.getString("convId");
        r.purpose = o.getInt("purpose");
        r.channel = o.getInt64("channel");
        r.uid = o.getInt64("uid");
        // Without a valid volume member, the sample keeps its zero time and volume.
        if (const JsonObject v = o.member("volume"); v.isValid()) {
            r.volume.time = v.getInt64("time");
            r.volume.volume = v.getInt("volume");
        }
    });
    return r;
}
