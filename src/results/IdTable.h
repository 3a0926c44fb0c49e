#pragma once

#include <QHash>
#include <algorithm>
#include <optional>
#include <vector>

namespace quillon {

// Values by record id, for passes that look one up per answer, millions of times. The ids of one
// survey's questions lie close together: a table indexed by the id beats hashing it. Ids spread
// too far apart for a table are hashed.
template <typename T> class IdTable
{
public:
    void add(qint64 id, const T& value)
    {
        m_all.insert(id, value);
        m_lo = m_all.size() == 1 ? id : std::min(m_lo, id);
        m_hi = m_all.size() == 1 ? id : std::max(m_hi, id);
    }
    // Builds the table once every value is there; find() needs it.
    void seal()
    {
        m_dense = !m_all.isEmpty() && m_hi - m_lo < (qint64(1) << 16);
        m_table.clear();
        if (!m_dense)
            return;
        m_table.assign(size_t(m_hi - m_lo + 1), std::nullopt);
        for (auto it = m_all.constBegin(); it != m_all.constEnd(); ++it)
            m_table[size_t(it.key() - m_lo)] = it.value();
    }
    // null: no value for the id
    const T* find(qint64 id) const
    {
        if (m_dense) {
            if (id < m_lo || id > m_hi)
                return nullptr;
            const std::optional<T>& value = m_table[size_t(id - m_lo)];
            return value ? &*value : nullptr;
        }
        const auto it = m_all.constFind(id);
        return it == m_all.constEnd() ? nullptr : &*it;
    }

private:
    QHash<qint64, T> m_all;
    std::vector<std::optional<T>> m_table;
    qint64 m_lo = 0, m_hi = -1;
    bool m_dense = false;
};

} // namespace quillon
