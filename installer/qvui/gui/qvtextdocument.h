#pragma once
// QvTextDocument: the model behind every edit field. UTF-16 code units with
// runs of character formats, two cursors (the caret and the selection's
// anchor) and a chain of validators that may veto each single insertion or
// removal. Editing goes one code unit at a time, pastes included, so that
// every validator sees every change.
//
// The document refuses an insertion once it holds its maximum length
// (65536 code units by default; 0 or less: no limit).
//
// QvTextCursor: a position in a document, always clamped to [0, length].
// QvCharFormat: measures and draws text with its font.
// QvDocumentValidater: the base of the validators (its checks accept all);
// QvNumWidthDocValidater caps the text's width, counting code units below
// 256 as one unit and all others as two.
//
// Thread rules: UI thread only.
#include <cstdint>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/core/qvvector.h"
#include "installer/qvui/gui/qvfont.h"

class QvPainter;
class QvTextDocument;

class QvTextCursor : public QvRttiObject {
    QV_RTTI(QvTextCursor)
public:
    explicit QvTextCursor(QvTextDocument* document = nullptr, int position = 0)
        : document_(document), position_(position) {}
    ~QvTextCursor() override;

    QvTextDocument* document() const { return document_; }
    int position() const { return position_; }
    void setPosition(int position);

    void moveToStart();
    void moveToEnd();
    void moveNext(int n = 1);
    void movePrevious(int n = 1);
    // Back to just after the previous line feed; forward to the next one.
    void moveToLineStart();
    void moveToLineEnd();
    // The same offset into the line above or below (on one line: stays).
    void moveUp();
    void moveDown();
    // Over blanks (tab, line feed, space) and the word before or after.
    void moveWordLeft(int n = 1);
    void moveWordRight(int n = 1);

private:
    int length() const;
    char16_t unitAt(int index) const;

    QvTextDocument* document_;
    int position_;
};

class QvCharFormat : public QvRttiObject {
    QV_RTTI(QvCharFormat)
public:
    QvCharFormat() = default;
    explicit QvCharFormat(const QvFont& font) : font_(font) {}
    ~QvCharFormat() override;

    const QvFont& font() const { return font_; }
    void setFont(const QvFont& font) { font_ = font; }

    // The extent of the text in the font.
    virtual QvSizeF measure(const QvString& text) const;
    virtual QvSizeF measure(const char16_t* units, int count) const;
    virtual QvSizeF measure(char16_t unit) const;
    // Nothing in an empty rectangle.
    virtual void draw(QvPainter* painter, const QvRectF& rect, const QvString& text) const;
    // At (x, y), in the measured size, all rounded to whole units.
    virtual void draw(QvPainter* painter, double x, double y, const char16_t* units,
                      int count) const;
    virtual void draw(QvPainter* painter, double x, double y, char16_t unit) const;
    // Told of each change inside the format's run.
    virtual void charInserted(char16_t unit, int position);
    virtual void charRemoved(char16_t unit, int position);

private:
    QvFont font_;
};

// Paragraph-level formatting: stored, read by nothing yet.
class QvTextFormat : public QvRttiObject {
    QV_RTTI(QvTextFormat)
public:
    QvTextFormat() = default;
    ~QvTextFormat() override;

    std::uint8_t flags = 0;
    int value = 0;
};

class QvDocumentValidater : public QvRttiObject {
    QV_RTTI(QvDocumentValidater)
public:
    enum Kind { Insertions = 1, Removals = 2 };
    enum Phase { Before = 1, After = 2 };

    explicit QvDocumentValidater(QvTextDocument* document = nullptr) : document_(document) {}
    ~QvDocumentValidater() override;

    // Set by QvTextDocument::addValidater when not given.
    QvTextDocument* document() const { return document_; }
    void setDocument(QvTextDocument* document) { document_ = document; }

    void setKinds(int mask, bool on);
    int kinds() const { return kinds_; }
    void setPhases(int mask, bool on);
    int phases() const { return phases_; }
    void setEnabled(bool enabled = true) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }

    // Recounts whatever the validator keeps from its document.
    virtual void reset() {}
    virtual bool validateInsert(char16_t unit, int position);
    virtual bool validateRemove(char16_t unit, int position);

private:
    QvTextDocument* document_;
    int kinds_ = 0;
    int phases_ = Before;
    bool enabled_ = false;
};

class QvNumWidthDocValidater : public QvDocumentValidater {
    QV_RTTI(QvNumWidthDocValidater)
public:
    // Enabled for insertions and removals, before each change.
    explicit QvNumWidthDocValidater(int maximumWidth = 0, QvTextDocument* document = nullptr);
    ~QvNumWidthDocValidater() override;

    static int widthOf(char16_t unit) { return unit < 256 ? 1 : 2; }
    int currentWidth() const { return current_; }
    int maximumWidth() const { return maximum_; }

    void reset() override;
    bool validateInsert(char16_t unit, int position) override;
    bool validateRemove(char16_t unit, int position) override;

private:
    int current_ = 0;
    int maximum_;
};

class QvTextDocument : public QvRttiObject {
    QV_RTTI(QvTextDocument)
public:
    enum { DefaultMaximumLength = 65536 };

    QvTextDocument();
    // Deletes the formats and the validators.
    ~QvTextDocument() override;
    QvTextDocument(const QvTextDocument&) = delete;
    QvTextDocument& operator=(const QvTextDocument&) = delete;

    // Position -1: at the end; outside [0, length]: refused.
    bool insertChar(char16_t unit, int position = -1);
    // Appends one code unit at a time; the number taken.
    int insertText(const QvString& text);
    // From the position (-1: the end), moving on after each one taken.
    int insertText(const QvString& text, int position);
    // Outside [0, length): refused.
    bool removeChar(int index);
    // Removes every code unit, last first, then empties the text whatever
    // the validators said; both cursors at 0.
    void clear();

    // 0 outside the text.
    char16_t charAt(int index) const;
    int length() const { return units_.size(); }
    QvString toPlainText() const;

    // The table's format of that index (0: the default one), or null.
    QvCharFormat* charFormat(int index) const;
    int charFormatCount() const { return formats_.size(); }
    // Adds a format to the table (owned); its index.
    int addCharFormat(QvCharFormat* format);
    // A run of the table's format from start on; one already starting
    // there takes the format. False for a bad position or index.
    bool setFormatRun(int start, int formatIndex);
    int runCount() const { return runStarts_.size(); }
    int runStart(int run) const { return runStarts_.at(run); }
    int runFormat(int run) const { return runFormats_.at(run); }
    // The last run starting at or before the position; -1 without runs.
    int runIndexOf(int position) const;

    QvTextFormat* textFormat() const { return textFormat_; }
    QvTextCursor& cursor() { return cursor_; }
    QvTextCursor& anchor() { return anchor_; }
    const QvTextCursor& cursor() const { return cursor_; }
    const QvTextCursor& anchor() const { return anchor_; }

    int maximumLength() const { return maximumLength_; }
    void setMaximumLength(int length) { maximumLength_ = length; }

    // Owned from here on, asked in the order added.
    void addValidater(QvDocumentValidater* validater);
    const QvVector<QvDocumentValidater*>& validaters() const { return validaters_; }

private:
    bool ask(int kind, int phase, char16_t unit, int position) const;

    QvVector<char16_t> units_;
    QvVector<int> runStarts_;
    QvVector<int> runFormats_;
    QvVector<QvCharFormat*> formats_;
    QvTextFormat* textFormat_;
    QvTextCursor cursor_;
    QvTextCursor anchor_;
    int maximumLength_ = DefaultMaximumLength;
    QvVector<QvDocumentValidater*> validaters_;
};
