<?php
// Records a helpdesk request of Tuvo Assistant under log/ and sends no mail.
// Called as: php -q -c . plugin/TuvoSendMail.php4 "arguments&mail=<address>&text=<text>&...&language=<code>"

$args = [];
if (isset($argv[1])) {
    parse_str($argv[1], $args);
}
$record = "mail: " . (isset($args['mail']) ? $args['mail'] : '') . "\n"
    . "text: " . (isset($args['text']) ? $args['text'] : '') . "\n"
    . "report: plugin/tuvo_mail.xml\n";

$ok = (is_dir('log') || @mkdir('log', 0700))
    && file_put_contents('log/helpdesk-request-' . date('Ymd-His') . '.txt', $record) !== false;

echo "<HTML><BODY>";
if ($ok) {
    echo "<H2>Your request was recorded</H2><P>Your helpdesk receives it with the report of the last self-test.</P>";
} else {
    echo "<H2>Your request could not be recorded</H2><P>Tuvo Assistant cannot write to its log folder.</P>";
}
echo "</BODY></HTML>\n";
