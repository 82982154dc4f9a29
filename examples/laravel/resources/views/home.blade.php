<!doctype html>
<html lang="fr">
<head>
    <meta charset="utf-8">
    <title>{{ config('app.name') }}</title>
</head>
<body>
    <h1>{{ $greeting }}</h1>
    <p>Version du site : v1</p>
</body>
</html>
