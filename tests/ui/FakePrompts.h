#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "IUserPrompts.h"

// Stands in for the file dialogs and message boxes: hands out prepared answers and records what
// was asked.
class FakePrompts : public IUserPrompts {
public:
    struct Asked {
        bool multiple;
        QWidget* owner;
    };

    // The next file dialog returns these paths; an empty list is a cancelled dialog.
    void AnswerFiles(const QStringList& paths) { m_answers.append(paths); }

    QString GetOpenFileName(QWidget* owner) override {
        m_asked.append({false, owner});
        const QStringList answer = NextAnswer();
        return answer.isEmpty() ? QString() : answer.first();
    }
    QStringList GetOpenFileNames(QWidget* owner) override {
        m_asked.append({true, owner});
        return NextAnswer();
    }
    void MessageBox(QWidget* owner, const QString& text) override {
        m_messages.append(text);
        m_messageOwners.append(owner);
    }

    QList<Asked> m_asked;
    // Answers a Yes/No question with the next prepared answer (No when there is none), after
    // running the hook, if one is set, as the question's modal loop would run events.
    bool AskYesNo(QWidget* owner, const QString& text) override {
        m_questions.append(text);
        m_messageOwners.append(owner);
        if (m_whileAsking) {
            m_whileAsking();
        }
        return !m_yesNoAnswers.isEmpty() && m_yesNoAnswers.takeFirst();
    }

    QList<bool> m_yesNoAnswers;
    std::function<void()> m_whileAsking;
    QStringList m_questions;
    QStringList m_messages;
    QList<QWidget*> m_messageOwners;

private:
    QStringList NextAnswer() { return m_answers.isEmpty() ? QStringList() : m_answers.takeFirst(); }

    QList<QStringList> m_answers;
};
