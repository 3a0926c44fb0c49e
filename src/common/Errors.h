#pragma once

#include <QString>
#include <stdexcept>

namespace quillon {

// An error that ends the operation in progress and reaches the user with its own text, the way an
// engine or file error does in every handler of the window. Below the window nothing catches it.
class QuillonError : public std::runtime_error
{
public:
    explicit QuillonError(const QString& message, int helpContext = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_helpContext(helpContext)
    {
    }
    const QString& message() const { return m_message; }
    int helpContext() const { return m_helpContext; }

private:
    QString m_message;
    int m_helpContext;
};

} // namespace quillon
