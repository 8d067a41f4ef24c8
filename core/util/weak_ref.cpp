// Weak references: a doubly linked list of links per owner, cleared at once
// when the owner dies.
#include "core/util/weak_ref.h"

namespace quil {

void WeakRef::reset()
{
    if (m_owner)
        m_owner->remove(*this);
    m_prev = m_next = nullptr;
    m_owner = nullptr;
}

void WeakRef::attach(WeakRefList* owner)
{
    // This comes first even for a null or dead owner, so the link leaves its old list in those
    // cases too.
    reset();
    if (owner && !owner->is_dead())
        owner->add(*this);
}

void WeakRefList::add(WeakRef& link)
{
    // Without this the neighbours in the old list would go on pointing to a link that now belongs
    // here.
    if (link.m_owner)
        link.m_owner->remove(link);
    if (m_dead) {
        link.m_prev = link.m_next = nullptr;
        link.m_owner = nullptr;
        return;
    }
    link.m_prev = nullptr;
    link.m_next = m_first;
    if (m_first)
        m_first->m_prev = &link;
    m_first = &link;
    link.m_owner = this;
}

void WeakRefList::remove(WeakRef& link)
{
    // The neighbours and m_first are changed just when the link is in this list; a link without
    // predecessor would otherwise overwrite m_first.
    if (link.m_owner == this) {
        if (link.m_prev)
            link.m_prev->m_next = link.m_next;
        else
            m_first = link.m_next;
        if (link.m_next)
            link.m_next->m_prev = link.m_prev;
    }
    link.m_prev = link.m_next = nullptr;
    link.m_owner = nullptr;
}

void WeakRefList::kill()
{
    m_dead = 1;
    // The links keep their old m_prev and m_next. With a null owner, reset() does not call
    // remove(), so these are cleared without being followed.
    for (WeakRef* r = m_first; r; r = r->m_next)
        r->m_owner = nullptr;
    m_first = nullptr;
}

} // namespace quil
