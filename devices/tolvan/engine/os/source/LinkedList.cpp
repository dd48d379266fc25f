#include "LinkedList.h"

#include "SkapiException.h"

#include <new>

LinkedList::LinkedList() {
    if (cmnMutexCreate(&m_Mutex) != CMN_OK || m_Mutex == nullptr)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Mutex creation failed");
}

LinkedList::~LinkedList() {
    cmnLog(__FILE__, __LINE__, MESS, "~LinkedList enter");
    Reset();
    cmnMutexDelete(m_Mutex);
    cmnLog(__FILE__, __LINE__, RETURN, "~LinkedList exit");
}

bool LinkedList::AddTail(const _ITEM_DATA& item) {
    Node* node = new (std::nothrow) Node{nullptr, item, nullptr};
    if (node == nullptr)
        return false;
    cmnMutexTake(m_Mutex, -1);
    if (m_Count != 0 && m_Tail == nullptr) {
        cmnMutexGive(m_Mutex);
        delete node;
        return false;
    }
    node->previous = m_Tail;
    if (m_Tail != nullptr)
        m_Tail->next = node;
    else
        m_Head = node;
    m_Tail = node;
    ++m_Count;
    cmnMutexGive(m_Mutex);
    return true;
}

bool LinkedList::FreeHead() {
    cmnMutexTake(m_Mutex, -1);
    Node* node = m_Head;
    if (node != nullptr)
        Unlink(node);
    cmnMutexGive(m_Mutex);
    if (node == nullptr)
        return false;
    cmnFree(node->item.data);
    delete node;
    return true;
}

unsigned int LinkedList::GetItemCnt() {
    cmnMutexTake(m_Mutex, -1);
    unsigned int count = m_Count;
    cmnMutexGive(m_Mutex);
    return count;
}

LinkedList::Node* LinkedList::NodeAt(unsigned int position) const {
    if (position >= m_Count)
        return nullptr;
    Node* node = m_Head;
    for (unsigned int i = 0; i < position && node != nullptr; ++i)
        node = node->next;
    return node;
}

bool LinkedList::GetItem(unsigned int position, _ITEM_DATA& item) {
    item = _ITEM_DATA{0, nullptr};
    cmnMutexTake(m_Mutex, -1);
    Node* node = NodeAt(position);
    if (node != nullptr)
        item = node->item;
    cmnMutexGive(m_Mutex);
    return node != nullptr;
}

void LinkedList::Unlink(Node* node) {
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else
        m_Head = node->next;
    if (node->next != nullptr)
        node->next->previous = node->previous;
    else
        m_Tail = node->previous;
    --m_Count;
}

bool LinkedList::RemoveItem(unsigned int position) {
    cmnMutexTake(m_Mutex, -1);
    Node* node = NodeAt(position);
    if (node != nullptr)
        Unlink(node);
    cmnMutexGive(m_Mutex);
    delete node;
    return node != nullptr;
}

bool LinkedList::GetHead(_ITEM_DATA* item) {
    if (item != nullptr)
        *item = _ITEM_DATA{0, nullptr};
    cmnMutexTake(m_Mutex, -1);
    bool found = m_Head != nullptr;
    if (found && item != nullptr)
        *item = m_Head->item;
    cmnMutexGive(m_Mutex);
    return found;
}

bool LinkedList::RemoveHead() {
    cmnMutexTake(m_Mutex, -1);
    Node* node = m_Head;
    if (node != nullptr)
        Unlink(node);
    cmnMutexGive(m_Mutex);
    delete node;
    return node != nullptr;
}

bool LinkedList::IsEmpty() {
    return GetItemCnt() == 0;
}

bool LinkedList::GetItemFromID(unsigned int id, _ITEM_DATA* item) {
    if (item != nullptr)
        *item = _ITEM_DATA{0, nullptr};
    cmnMutexTake(m_Mutex, -1);
    Node* node = m_Head;
    while (node != nullptr && node->item.id != id)
        node = node->next;
    if (node != nullptr && item != nullptr)
        *item = node->item;
    cmnMutexGive(m_Mutex);
    return node != nullptr;
}

bool LinkedList::RemoveItemFromID(unsigned int id) {
    cmnMutexTake(m_Mutex, -1);
    Node* node = m_Head;
    while (node != nullptr && node->item.id != id)
        node = node->next;
    if (node != nullptr)
        Unlink(node);
    cmnMutexGive(m_Mutex);
    delete node;
    return node != nullptr;
}

void LinkedList::Reset() {
    cmnMutexTake(m_Mutex, -1);
    for (Node* node = m_Head; node != nullptr;) {
        Node* next = node->next;
        delete node;
        node = next;
    }
    m_Head = m_Tail = nullptr;
    m_Count = 0;
    cmnMutexGive(m_Mutex);
}

bool LinkedList::IsEmpty(LinkedList* list) {
    return list == nullptr || list->GetItemCnt() == 0;
}
