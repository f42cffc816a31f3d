<?php
// Troubleshooting pages of Tuvo Assistant, one per self-test error id.
// Called as: php -q -c . plugin/TuvoTroubleshooter.php4 "arguments&errorId=<id>&language=<code>"
// Links: another script of the plugin folder, a web page (opened in the
// browser) or the helpdesk form (FRM_TuvoPersonalForm).

$args = [];
if (isset($argv[1])) {
    parse_str($argv[1], $args);
}
$errorId = isset($args['errorId']) ? $args['errorId'] : '';
$step = isset($args['step']) ? $args['step'] : '';

function h($text)
{
    return htmlspecialchars($text, ENT_QUOTES | ENT_HTML401, 'UTF-8');
}

function page($title, $body)
{
    echo "<HTML><BODY><H2>", h($title), "</H2>", $body,
        "<HR><P>Still not working? <A HREF=\"FRM_TuvoPersonalForm?request=helpdesk\">Ask your helpdesk for help</A>.</P>",
        "</BODY></HTML>\n";
}

$pages = [
    '1' => ['Tuvo Assistant could not read its self-test',
            '<P>The description of the self-test is missing or damaged. Reinstall Tuvo Assistant and run the diagnostics again.</P>'],
    '10' => ['Your network card has no connection',
             '<P>Check that the network cable is plugged into your computer and into the Kestrel.</P>'
             . '<P><A HREF="TuvoTroubleshooter.php4?errorId=10&step=2">The cable is plugged in</A></P>'],
    '11' => ['Your computer has no address',
             '<P>Your computer did not get an address from the Kestrel. Unplug the network cable, wait ten seconds and plug it in again.</P>'],
    '12' => ['The Kestrel has no line',
             '<P>The Kestrel does not see the telephone line. Check that the line cable is plugged into the Kestrel and into the wall socket, and that the filter is in place.</P>'
             . '<P><A HREF="TuvoTroubleshooter.php4?errorId=12&step=2">The line cable is in place</A></P>'
             . '<P>Your provider\'s service pages: <A HREF="http://192.0.2.80/status">line status</A></P>'],
    '13' => ['You are not connected',
             '<P>The Kestrel has a line but no connection to your provider. Check the user name and password from your provider.</P>'],
    '14' => ['The Internet cannot be reached',
             '<P>Your connection is up but no Internet server answers. Your provider may have a problem: try again later.</P>'],
];

if ($step === '2') {
    page('Please call your provider',
         '<P>Your provider can check the line from their side. Tell them the error number ' . h($errorId) . '.</P>'
         . '<P><A HREF="TuvoTroubleshooter.php4?errorId=' . rawurlencode($errorId) . '">Back to the first step</A></P>');
} elseif (isset($pages[$errorId])) {
    page($pages[$errorId][0], $pages[$errorId][1]);
} else {
    page('An unknown problem was found',
         '<P>The self-test reported the error ' . h($errorId) . ', for which there is no advice here.</P>');
}
