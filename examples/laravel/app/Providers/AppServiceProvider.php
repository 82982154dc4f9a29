<?php

namespace App\Providers;

use Illuminate\Support\ServiceProvider;

class AppServiceProvider extends ServiceProvider
{
    public function register()
    {
        // Laravel does not create the SQLite file; a fresh clone has none.
        $database = $this->app['config']->get('database.connections.sqlite.database');
        if ($database !== ':memory:' && ! file_exists($database)) {
            touch($database);
        }
    }
}
