/*
 * Converts two records, the client configuration CConfigInfo and the lesson record CLesson,
 * between JSON and their fields. CConfigInfo reads a flat object whose lesson tags sit under
 * numbered keys. Its std::string entry point also reads the nested error-description and tag
 * arrays, and toJsonQString writes the flat numbered form back. CLesson reads its scalar fields
 * first, then reads each nested part (two comments, board, two tag lists) only when its key is
 * present. Together with reInit, which keeps those parts, this lets a partial update leave them as
 * they were. On output, each nested part is built by a _packe2Json helper into a fresh writer and
 * embedded as raw JSON.
 */
#include "webapi/configinfo/configinfo.h"

#include "base/log/zellog.h"
#include "webapi/record_json.h"

using portavo::qs;

namespace {

// The most numbered lesson tags read from a configuration.
constexpr long long kMaxBuildInLessonTags = 1000;

}  // namespace

// --- CConfigInfo ------------------------------------------------------------

CConfigInfo::CConfigInfo() {
    // Registers the type with Qt's meta-type system under the name "CConfigInfo" whenever a
    // default object is built; the JSON constructor does not register it.
    qRegisterMetaType<CConfigInfo>("CConfigInfo");
    reInit();
}

CConfigInfo::CConfigInfo(const JsonObject& o) {
    // Defaults come first, so a non-object input leaves every field at its default.
    reInit();
    unpackeFromJson(o);
}

// Replaces the whole object with one built by the Defaults tag constructor, so no field from an
// earlier read survives.
void CConfigInfo::reInit() {
    *this = CConfigInfo(Defaults{});
}

void CConfigInfo::unpackeFromJson(const JsonObject& o) {
    // A non-object leaves all fields and isNull_ unchanged; isNull_ becomes false only after the
    // full read below.
    if (!portavo::isObject(o)) return;
    // The signed value is cast to unsigned, so an input of -1 becomes 18446744073709551615.
    EarlyLessonMinutes = static_cast<unsigned long long>(o.getInt64("EarlyLessonMinutes"));
    HeartbeatIntervalMillis =
        static_cast<unsigned long long>(o.getInt64("HeartbeatIntervalMillis"));
    RemedyMsgIntervalMillis =
        static_cast<unsigned long long>(o.getInt64("RemedyMsgIntervalMillis"));
    WaitAckTimeoutMillisecs =
        static_cast<unsigned long long>(o.getInt64("WaitAckTimeoutMillisecs"));
    WaitAckTimeoutCycles = static_cast<unsigned long long>(o.getInt64("WaitAckTimeoutCycles"));
    CallingPartyWaitTimeoutMillisecs =
        static_cast<unsigned long long>(o.getInt64("CallingPartyWaitTimeoutMillisecs"));
    CalledPartyWaitTimeoutMillisecs =
        static_cast<unsigned long long>(o.getInt64("CalledPartyWaitTimeoutMillisecs"));
    MsgValidityMillisecs = static_cast<unsigned long long>(o.getInt64("MsgValidityMillisecs"));
    ReportAfterLessonEnabled = o.getBool("ReportAfterLessonEnabled");
    UploadRealHost = o.getString("UploadRealHost");
    UploadMockHost = o.getString("UploadMockHost");
    DownloadHost = o.getString("DownloadHost");
    APPOrvantoCOMHost = o.getString("APPOrvantoCOMHost");
    // Logs the upload host under the "ZelRPT" tag at level 1 each time a configuration is read.
    CZelLog("ZelRPT", 1, __FILE__, static_cast<unsigned short>(__LINE__), __FUNCTION__)
        << "===> CConfigInfo UploadRealHost " << UploadRealHost;
    PublicBucket = o.getString("PublicBucket");
    LogBucket = o.getString("LogBucket");
    EndPoint = o.getString("EndPoint");
    LessonRecordingExpiredMillis = o.getString("LessonRecordingExpiredMillis");
    ConsultingRecordingExpiredMillis = o.getString("ConsultingRecordingExpiredMillis");
    ApiErrorCodeDescriptions = o.getString("ApiErrorCodeDescriptions");
    ApiErrorCodeDescriptionsId = o.getInt64("ApiErrorCodeDescriptionsId");
    BuildInLessonTagsListCount = o.getInt64("BuildInLessonTagsListCount");
    // A second read replaces the tags of the first. Numbered keys may be
    // sparse (a missing one reads as an empty tag), so the count is bounded
    // by a fixed limit, not by the object's member count.
    BuildInLessonTags.clear();
    // Example: a count of 5000 is logged and cut, so only keys BuildInLessonTags0 through
    // BuildInLessonTags999 are read; a count of zero or less reads no tags.
    long long tags = BuildInLessonTagsListCount;
    if (tags > kMaxBuildInLessonTags) {
        ZELLOG("Portavo", 1) << "CConfigInfo BuildInLessonTagsListCount " << tags << " cut to "
                             << kMaxBuildInLessonTags;
        tags = kMaxBuildInLessonTags;
    }
    for (long long i = 0; i < tags; ++i)
        BuildInLessonTags.append(qs(o.getString("BuildInLessonTags" + std::to_string(i))));
    DeviceTest = o.getInt64("DeviceTest");
    ChannelTest = o.getInt64("ChannelTest");
    WTeacherCall = o.getInt64("WTeacherCall");
    PayHost = o.getString("PayHost");
    AppHost = o.getString("AppHost");
    isNull_ = false;
}

// Only this overload reads the nested arrays, and it does so after the flat read, so their values
// take precedence over the flat ones.
void CConfigInfo::unpackeFromJson(const std::string& text) {
    JsonDocument doc;
    if (!doc.parse(text)) return;
    const JsonObject root = doc.root();
    if (!portavo::isObject(root)) return;
    unpackeFromJson(root);
    // When this member is an array of [id, text] pairs, the first pair overwrites the id and text
    // that the flat read just stored.
    const JsonObject codes = root.member("ApiErrorCodeDescriptions");
    if (codes.isValid()) unpackeFromCodeDescriptionsJson(codes);
    // Array tags are appended after any numbered tags the flat read collected; the list is not
    // cleared again here.
    const JsonObject tags = root.member("BuildInLessonTags");
    if (tags.isValid()) unpackeFromBuildInLessonTagsJson(tags);
}

// On a parse failure nothing changes. This overload reads only the flat fields, not the nested
// arrays.
void CConfigInfo::unpackeFromJson(const QString& text) {
    JsonDocument doc;
    if (!doc.parse(text.toUtf8().toStdString())) return;
    unpackeFromJson(doc.root());
}

void CConfigInfo::unpackeFromBuildInLessonTagsJson(const JsonObject& o) {
    if (o.type() != wbjson::kNodeArray) return;
    // The count becomes the array length, which includes invalid elements even though those are
    // not appended.
    BuildInLessonTagsListCount = o.size();
    for (int i = 0; i < o.size(); ++i) {
        const JsonObject e = o.at(i);
        if (e.isValid()) BuildInLessonTags.append(qs(e.toString()));
    }
}

void CConfigInfo::unpackeFromCodeDescriptionsJson(const JsonObject& o) {
    // Expects [[id, "text"], ...] and uses only the first pair. An empty outer array, or a first
    // element that is not an array, changes nothing.
    if (o.type() != wbjson::kNodeArray || o.size() < 1) return;
    const JsonObject first = o.at(0);
    if (first.type() != wbjson::kNodeArray) return;
    ApiErrorCodeDescriptionsId = first.at(0).toInt64();
    ApiErrorCodeDescriptions = first.at(1).toString();
}

// Writes the flat form that the JSON-object reader takes back: the stored count, then one numbered
// key per list entry from BuildInLessonTags0 upward. The written count is the stored field, not
// the list size.
QString CConfigInfo::toJsonQString() const {
    JSonObject w;
    w.addNumber("EarlyLessonMinutes", EarlyLessonMinutes);
    w.addNumber("HeartbeatIntervalMillis", HeartbeatIntervalMillis);
    w.addNumber("RemedyMsgIntervalMillis", RemedyMsgIntervalMillis);
    w.addNumber("WaitAckTimeoutMillisecs", WaitAckTimeoutMillisecs);
    w.addNumber("WaitAckTimeoutCycles", WaitAckTimeoutCycles);
    w.addNumber("CallingPartyWaitTimeoutMillisecs", CallingPartyWaitTimeoutMillisecs);
    w.addNumber("CalledPartyWaitTimeoutMillisecs", CalledPartyWaitTimeoutMillisecs);
    w.addNumber("MsgValidityMillisecs", MsgValidityMillisecs);
    w.addBool("ReportAfterLessonEnabled", ReportAfterLessonEnabled);
    w.addString("UploadRealHost", qs(UploadRealHost));
    w.addString("UploadMockHost", qs(UploadMockHost));
    w.addString("DownloadHost", qs(DownloadHost));
    w.addString("PublicBucket", qs(PublicBucket));
    w.addString("LogBucket", qs(LogBucket));
    w.addString("EndPoint", qs(EndPoint));
    w.addString("APPOrvantoCOMHost", qs(APPOrvantoCOMHost));
    w.addString("LessonRecordingExpiredMillis", qs(LessonRecordingExpiredMillis));
    w.addString("ConsultingRecordingExpiredMillis", qs(ConsultingRecordingExpiredMillis));
    w.addString("ApiErrorCodeDescriptions", qs(ApiErrorCodeDescriptions));
    w.addNumber("ApiErrorCodeDescriptionsId", ApiErrorCodeDescriptionsId);
    w.addNumber("BuildInLessonTagsListCount", BuildInLessonTagsListCount);
    for (qsizetype i = 0; i < BuildInLessonTags.size(); ++i)
        w.addString(QStringLiteral("BuildInLessonTags") + QString::number(i), BuildInLessonTags[i]);
    w.addNumber("DeviceTest", DeviceTest);
    w.addNumber("ChannelTest", ChannelTest);
    w.addNumber("WTeacherCall", WTeacherCall);
    w.addString("PayHost", qs(PayHost));
    w.addString("AppHost", qs(AppHost));
    return w.toQString();
}

// --- CLesson ----------------------------------------------------------------

CLesson::CLesson() = default;

CLesson::CLesson(const JsonObject& o) {
    unpackeFromJson(o);
}

// Guards self-assignment, then copies every member.
void CLesson::reset(const CLesson& other) {
    if (this == &other) return;
    *this = other;
}

// Resets the scalar fields to their defaults but keeps both comments, the board and both tag
// lists, saving them before the assignment and restoring them after it.
void CLesson::reInit() {
    const CommentToStudent student_ = commentToStudent;
    const CommentToTeacher teacher_ = commentToTeacher;
    const ReplayInfo board_ = board;
    const QList<LessonTag> tags_ = tags;
    const QList<LessonTag> newTags_ = newTags;
    *this = CLesson();
    commentToStudent = student_;
    commentToTeacher = teacher_;
    board = board_;
    tags = tags_;
    newTags = newTags_;
}

namespace {

// Reads the same keys that tagJson writes, one per LessonTag field.
LessonTag readTag(const JsonObject& o) {
    LessonTag t;
    t.id = o.getString("id");
    t.creator = o.getInt64("creator");
    t.timestamp = o.getInt64("timestamp");
    t.rtimestamp = o.getInt64("rtimestamp");
    t.text = o.getString("text");
    t.type = o.getInt("type");
    t.frameId = o.getString("frameId");
    t.url = o.getString("url");
    return t;
}

// Clears the target first, so the list mirrors the array. Non-object elements are skipped, and the
// rest keep their order.
void readTags(const JsonObject& o, QList<LessonTag>& out) {
    out.clear();
    for (int i = 0; i < o.size(); ++i) {
        const JsonObject e = o.at(i);
        if (portavo::isObject(e)) out.append(readTag(e));
    }
}

QString tagJson(const LessonTag& t) {
    JSonObject w;
    w.addString("id", qs(t.id));
    w.addNumber("creator", t.creator);
    w.addNumber("timestamp", t.timestamp);
    w.addNumber("rtimestamp", t.rtimestamp);
    w.addString("text", qs(t.text));
    w.addNumber("type", t.type);
    w.addString("frameId", qs(t.frameId));
    w.addString("url", qs(t.url));
    return w.toQString();
}

QString tagsJson(const QList<LessonTag>& tags) {
    QStringList items;
    for (const LessonTag& t : tags) items.append(tagJson(t));
    return portavo::jsonArray(items);
}

}  // namespace

// A non-object leaves the lesson untouched. Nested parts are read only when their key is present,
// so an absent key keeps the earlier value.
void CLesson::unpackeFromJson(const JsonObject& o) {
    if (!portavo::isObject(o)) return;
    id = o.getString("id");
    state = o.getInt("state");
    flag = o.getInt64("flag");
    reason = o.getInt64("reason");
    abnormal = o.getInt64("abnormal");
    type = o.getInt("type");
    creater = o.getInt64("creater");
    parent = o.getInt64("parent");
    student = o.getInt64("student");
    teacher = o.getInt64("teacher");
    grade = o.getInt("grade");
    subject = o.getInt("subject");
    beginTime = o.getInt64("beginTime");
    lastModified = o.getInt64("lastModified");
    validTime = o.getInt64("validTime");
    teacherValidTime = o.getInt64("teacherValidTime");
    title = o.getString("title");
    desc = o.getString("desc");
    ppt = o.getString("ppt");
    preparation = o.getString("preparation");
    startTime = o.getInt64("startTime");
    endTime = o.getInt64("endTime");
    cover = o.getString("cover");
    lessonFrom = o.getInt64("lessonFrom");
    if (const JsonObject m = o.member("commentToTeacher"); m.isValid())
        unpackeFromJsonCommentToTeacher(m);
    if (const JsonObject m = o.member("commentToStudent"); m.isValid())
        unpackeFromJsonCommentToStudent(m);
    if (const JsonObject m = o.member("board"); m.isValid()) unpackeFromJsonReplayInfo(m);
    if (const JsonObject m = o.member("tags"); m.isValid()) unpackeFromJsonTags(m);
    if (const JsonObject m = o.member("newTags"); m.isValid()) unpackeFromJsonNewTags(m);
}

// Goes through QString only to reach the overload that hands UTF-8 text to the parser.
void CLesson::unpackeFromJson(const std::string& text) {
    unpackeFromJson(QString::fromStdString(text));
}

void CLesson::unpackeFromJson(const QString& text) {
    JsonDocument doc;
    if (!doc.parse(text.toUtf8().toStdString())) return;
    unpackeFromJson(doc.root());
}

// The layout is {"time": n, "value": {...}}: time sits at the outer level, and the scores and
// comment sit inside value.
void CLesson::unpackeFromJsonCommentToTeacher(const JsonObject& o) {
    CommentToTeacher& c = commentToTeacher;
    c.time = o.getInt64("time");
    const JsonObject v = o.member("value");
    c.version = v.getInt("version");
    c.like = v.getInt("like");
    c.pro = v.getInt("pro");
    c.pun = v.getInt("pun");
    c.int_ = v.getInt("int");
    c.pre = v.getInt("pre");
    c.done = v.getInt("done");
    // Kept as text, as the writer writes it.
    c.comment = v.getString("comment");
}

void CLesson::unpackeFromJsonCommentToStudent(const JsonObject& o) {
    CommentToStudent& c = commentToStudent;
    c.time = o.getInt64("time");
    const JsonObject v = o.member("value");
    c.version = v.getInt("version");
    c.att = v.getString("att");
    c.abi = v.getString("abi");
    c.disposition = v.getInt("disposition");
    c.degree = v.getInt("degree");
    c.effect = v.getInt("effect");
    c.coordinate = v.getInt("coordinate");
    // The sound list is replaced only when content_sound is an array; otherwise the earlier list
    // stays. Non-object entries are skipped.
    if (const JsonObject sounds = v.member("content_sound"); sounds.type() == wbjson::kNodeArray) {
        c.content_sound.clear();
        for (int i = 0; i < sounds.size(); ++i) {
            const JsonObject e = sounds.at(i);
            if (!portavo::isObject(e)) continue;
            ContentSound s;
            s.tag = e.getString("tag");
            s.url = e.getString("url");
            s.duration = e.getInt("duration");
            s.desc = e.getString("desc");
            s.fileSize = e.getInt64("fileSize");
            c.content_sound.append(s);
        }
    }
    c.homeWork = v.getInt("homeWork");
    c.next_lesson_title = v.getString("next_lesson_title");
    c.next_lesson_begin_time = v.getInt64("next_lesson_begin_time");
}

void CLesson::unpackeFromJsonReplayInfo(const JsonObject& o) {
    board.session = o.getString("session");
    board.idx = o.getInt("idx");
    board.firstPage = o.getString("firstPage");
    board.duration = o.getInt("duration");
    board.createTime = o.getInt64("createTime");
    board.audio = o.getString("audio");
    board.wb = o.getString("wb");
    board.wbCompress = o.getString("wbCompress");
}

void CLesson::unpackeFromJsonTags(const JsonObject& o) {
    readTags(o, tags);
}

void CLesson::unpackeFromJsonNewTags(const JsonObject& o) {
    readTags(o, newTags);
}

// Fills the caller's writer and returns its text. The value object is embedded as raw JSON rather
// than a quoted string, matching the nested value the reader expects.
QString CLesson::_packe2JsonCommentToTeacher(JSonObject& w) const {
    const CommentToTeacher& c = commentToTeacher;
    JSonObject v;
    v.addNumber("version", c.version);
    v.addNumber("like", c.like);
    v.addNumber("pro", c.pro);
    v.addNumber("pun", c.pun);
    v.addNumber("int", c.int_);
    v.addNumber("pre", c.pre);
    v.addNumber("done", c.done);
    v.addString("comment", qs(c.comment));
    w.addNumber("time", c.time);
    w.addRaw("value", v.toQString());
    return w.toQString();
}

// Uses the same time/value layout as the teacher comment; content_sound is nested inside value as
// an array of objects.
QString CLesson::_packe2JsonCommentToStudent(JSonObject& w) const {
    const CommentToStudent& c = commentToStudent;
    JSonObject v;
    v.addNumber("version", c.version);
    v.addString("att", qs(c.att));
    v.addString("abi", qs(c.abi));
    v.addNumber("disposition", c.disposition);
    v.addNumber("degree", c.degree);
    v.addNumber("effect", c.effect);
    v.addNumber("coordinate", c.coordinate);
    v.addNumber("homeWork", c.homeWork);
    v.addString("next_lesson_title", qs(c.next_lesson_title));
    v.addNumber("next_lesson_begin_time", c.next_lesson_begin_time);
    QStringList sounds;
    for (const ContentSound& s : c.content_sound) {
        JSonObject e;
        e.addString("tag", qs(s.tag));
        e.addString("url", qs(s.url));
        e.addNumber("duration", s.duration);
        e.addString("desc", qs(s.desc));
        e.addNumber("fileSize", s.fileSize);
        sounds.append(e.toQString());
    }
    // Written even when the list has no sounds, so the reader always finds the key.
    v.addRaw("content_sound", portavo::jsonArray(sounds));
    w.addNumber("time", c.time);
    w.addRaw("value", v.toQString());
    return w.toQString();
}

// The board fields go straight into the caller's writer, with no nested value object.
QString CLesson::_packe2JsonReplayInfo(JSonObject& w) const {
    w.addString("session", qs(board.session));
    w.addNumber("idx", board.idx);
    w.addString("firstPage", qs(board.firstPage));
    w.addNumber("duration", board.duration);
    w.addNumber("createTime", board.createTime);
    w.addString("audio", qs(board.audio));
    w.addString("wb", qs(board.wb));
    w.addString("wbCompress", qs(board.wbCompress));
    return w.toQString();
}

// Ignores the writer; the array text comes from tagsJson over the tags list.
QString CLesson::_packe2JsonTags(JSonObject&) const {
    return tagsJson(tags);
}

QString CLesson::_packe2JsonNewTags(JSonObject&) const {
    return tagsJson(newTags);
}

std::string CLesson::toJsonString() const {
    JSonObject w;
    w.addString("id", qs(id));
    w.addNumber("state", state);
    w.addNumber("flag", flag);
    w.addNumber("reason", reason);
    w.addNumber("abnormal", abnormal);
    w.addNumber("type", type);
    w.addNumber("creater", creater);
    w.addNumber("parent", parent);
    w.addNumber("student", student);
    w.addNumber("teacher", teacher);
    w.addNumber("grade", grade);
    w.addNumber("subject", subject);
    w.addNumber("beginTime", beginTime);
    w.addNumber("lastModified", lastModified);
    w.addNumber("validTime", validTime);
    w.addNumber("teacherValidTime", teacherValidTime);
    w.addString("title", qs(title));
    w.addString("desc", qs(desc));
    w.addString("ppt", qs(ppt));
    w.addString("preparation", qs(preparation));
    w.addNumber("startTime", startTime);
    w.addNumber("endTime", endTime);
    w.addString("cover", qs(cover));
    w.addNumber("lessonFrom", lessonFrom);
    // Each nested part gets its own fresh writer, so its fields never mix with the outer object's.
    // Every part is written, even one that was never read.
    JSonObject teacherW, studentW, boardW, tagsW(true), newTagsW(true);
    w.addRaw("commentToTeacher", _packe2JsonCommentToTeacher(teacherW));
    w.addRaw("commentToStudent", _packe2JsonCommentToStudent(studentW));
    w.addRaw("board", _packe2JsonReplayInfo(boardW));
    w.addRaw("tags", _packe2JsonTags(tagsW));
    w.addRaw("newTags", _packe2JsonNewTags(newTagsW));
    return w.toStdString();
}
