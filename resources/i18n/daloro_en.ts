<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>daloro::CorrectionToastModel</name>
    <message numerus="yes">
        <source>Relabelled %n lines</source>
        <extracomment>How many transcript lines a speaker correction changed</extracomment>
        <translation>
            <numerusform>Relabelled %n line</numerusform>
            <numerusform>Relabelled %n lines</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>voice now has %n samples</source>
        <extracomment>How many voice samples a person&apos;s saved voice has</extracomment>
        <translation>
            <numerusform>voice now has %n sample</numerusform>
            <numerusform>voice now has %n samples</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>daloro::HistoryMeetingList</name>
    <message numerus="yes">
        <source>%n lines</source>
        <extracomment>A number of transcript lines</extracomment>
        <translation>
            <numerusform>%n line</numerusform>
            <numerusform>%n lines</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>daloro::HistoryModel</name>
    <message numerus="yes">
        <source>This deletes %n transcripts from this computer. It can&apos;t be undone.</source>
        <extracomment>The message of the confirmation before every saved meeting is deleted</extracomment>
        <translation>
            <numerusform>This deletes %n transcript from this computer. It can&apos;t be undone.</numerusform>
            <numerusform>This deletes %n transcripts from this computer. It can&apos;t be undone.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>daloro::MeetingSidebarModel</name>
    <message numerus="yes">
        <source>%n to-dos</source>
        <extracomment>Badge on a meeting in the sidebar: open requests for the user from its summary</extracomment>
        <translation>
            <numerusform>%n to-do</numerusform>
            <numerusform>%n to-dos</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>daloro::SpeakerNaming</name>
    <message numerus="yes">
        <source>%n lines so far</source>
        <extracomment>How many lines a speaker has said in this meeting</extracomment>
        <translation>
            <numerusform>%n line so far</numerusform>
            <numerusform>%n lines so far</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>All %n lines</source>
        <extracomment>Scope of a speaker correction: every line of the speaker; the argument is their number</extracomment>
        <translation>
            <numerusform>All %n line</numerusform>
            <numerusform>All %n lines</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>daloro::VoicesPage</name>
    <message numerus="yes">
        <source>%n samples</source>
        <extracomment>Voice samples saved for a person</extracomment>
        <translation>
            <numerusform>%n sample</numerusform>
            <numerusform>%n samples</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n people. More samples means fewer mix-ups.</source>
        <extracomment>Under Voices in Settings; the number of people with a saved voice</extracomment>
        <translation>
            <numerusform>%n person. More samples means fewer mix-ups.</numerusform>
            <numerusform>%n people. More samples means fewer mix-ups.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Same person? Merging keeps %n samples under one name.</source>
        <extracomment>Under two saved voices that sound alike; the samples kept after merging</extracomment>
        <translation>
            <numerusform>Same person? Merging keeps %n sample under one name.</numerusform>
            <numerusform>Same person? Merging keeps %n samples under one name.</numerusform>
        </translation>
    </message>
</context>
</TS>
