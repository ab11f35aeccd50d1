// The one-line progress display of quorvel-batch on standard error: a labelled bar with a
// percentage, or the label alone while a step without measured progress runs. Drawn only when
// enabled (standard error is a terminal and the run is not quiet); messages clear it first.
#pragma once

#include <QString>

#include <cstdio>

class BatchProgress
{
public:
    BatchProgress(std::FILE *stream, bool enabled);
    ~BatchProgress();

    // A new step: its label, and the bar back at 0.
    void setStep(const QString &label);
    void setPercent(int percent);
    void setBusy(bool busy);
    // Removes the line, so that a message can be written in its place.
    void clear();
    // Writes one line of text to the stream, clearing the progress line first.
    void message(const QString &text);

    // Whether standard error is a terminal.
    static bool standardErrorIsTerminal();

private:
    void draw();

    std::FILE *stream_;
    bool enabled_;
    QString label_;
    int percent_ = 0;
    bool busy_ = false;
    bool shown_ = false;
    QByteArray lastLine_;
};
