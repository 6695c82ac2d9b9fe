#include "helpsrc/topics.h"

#include "helpsrc/cleaning.h"
#include "textout.h"

#include <string>

void printKVTopic(std::FILE* file, std::string_view topicName, std::string_view parentName,
                  const MENUNODE* links, std::int64_t menuCount)
{
    const std::string number = std::to_string(menuCount);
    std::string tempTopic;
    std::string tempPar;
    std::string tempTitle;
    goodTopicName(topicName, tempTopic);
    goodTopicName(parentName, tempPar);
    goodTitle(topicName, tempTitle);

    std::string block;
    block += "\n/topic ";
    block += number;
    block += '_';
    block += tempPar;
    block += '_';
    block += tempTopic;
    block += "\n\n    /title ";
    block += tempTitle;
    block += "\n    /keywords menu,";
    block += tempTitle;
    block += '\n';
    if (!parentName.empty()) {
        block += "    /browse ";
        block += number;
        block += '_';
        block += tempPar;
        block += ",AUTO\n";
    }
    block += "\n    /para \\sa150 \\brdrb \\brdrth\n    /text \\b\\fs40,";
    block += tempTitle;
    block += "\n    /endpara\n\n    /para\n    This topics tells about menu option \"";
    block += tempTitle;
    block += "\"\n    /endpara\n\n";

    std::string linkName;
    std::string linkTitle;
    for (const MENUNODE* link = links; link != nullptr; link = link->sibling) {
        block += "    /para\n    /link ";
        block += number;
        block += '_';
        block += tempTopic;
        block += '_';
        block += goodTopicName(link->name, linkName);
        block += ',';
        block += goodTitle(link->name, linkTitle);
        block += "\n    /endpara\n\n";
    }
    block += "/endtopic\n\n";
    writeText(file, block);
}

void printMenuTree(std::FILE* kvfile, const MENUNODE* node, std::string_view parentName,
                   std::int64_t menuCount)
{
    for (; node != nullptr; node = node->sibling) {
        printKVTopic(kvfile, node->name, parentName, node->child, menuCount);
        if (node->child != nullptr)
            printMenuTree(kvfile, node->child, node->name, menuCount);
    }
}

void printDURUDE(const MENUNODE* root, std::FILE* durudeFile, std::int64_t menuCount)
{
    printKVTopic(durudeFile, "INDEX", "MENU", root, menuCount);
    printMenuTree(durudeFile, root, "INDEX", menuCount);
}
