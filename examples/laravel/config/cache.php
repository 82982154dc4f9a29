<?php

// `queue:restart` stores its signal in the cache: without a store it silently does nothing.
return [
    'default' => env('CACHE_DRIVER', 'file'),

    'stores' => [
        'file' => [
            'driver' => 'file',
            'path' => storage_path('framework/cache/data'),
        ],
    ],

    'prefix' => 'brenvik_example_cache',
];
